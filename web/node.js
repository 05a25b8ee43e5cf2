// Linked into the node programs (--post-js, inside each module). The
// machine's standard streams are taken as they are, but emscripten marks all
// three as terminals; a program that asks must learn what node knows, or it
// would write a terminal's progress into a file.
var createStandardStreams = FS.createStandardStreams;
FS.createStandardStreams = function () {
    createStandardStreams();
    for (var i = 0; i < 3; i++) FS.streams[i].tty = require('tty').isatty(i);
};
