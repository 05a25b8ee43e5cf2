// Linked into the page's modules (--post-js, inside each module): the
// terminals that stand for standard output and standard error give their
// bytes to the worker one by one instead of lines to the browser's console.
// They stay terminals, so the program writes its console as on one (the
// same bytes) and shows the walk's progress on standard error.
TTY.default_tty_ops.put_char = function (tty, val) {
    if (val !== null) Module['onOut'](val & 255);
};
TTY.default_tty_ops.fsync = function () {};
TTY.default_tty1_ops.put_char = function (tty, val) {
    if (val !== null) Module['onErr'](val & 255);
};
TTY.default_tty1_ops.fsync = function () {};
Module['FS'] = FS;
Module['WORKERFS'] = WORKERFS;
