// Run control: the options, the argument echo and banner, the order of the
// phases, the naming, opening and checking of the two data files, and the
// end of the run with its exit status and last console lines.
#include "lindrel.h"

#include <cstdlib>
#include <cstring>

#ifndef LINDREL_VERSION
#define LINDREL_VERSION "0"
#endif

char fname[2][NAME_LEN];
const char *lname;
stream *fp[2];
int iflag;

static stream in = {NO_FILE, false, false, 0, 0, 0, nullptr, false};

// The reason a data file did not open, on standard error after the
// console's line, in the same words on every system.
static void why_not(const char *name, const char *why) { report_open(name, why); }

static const char *reason()
{
    switch (os_open_why()) {
    case OS_MISSING: return "no such file";
    case OS_IS_DIR: return "it is a directory";
    case OS_DENIED: return "permission denied";
    case OS_BUSY: return "in use by another run";
    case OS_LONG: return "its name is too long";
    default: return "the system refused it";
    }
}

// Opens the time history for reading; a directory is refused.
static stream *open_input(const char *name)
{
    if (lname) return nullptr;
    os_file f = os_open_read(name);
    if (f == NO_FILE) return nullptr;
    in.fd = f;
    return &in;
}

// True when the name leads to the file already open as the input: opening
// it for writing would empty the time history before it is read.
static bool is_input(const char *name) { return fp[0] && os_same_file(fp[0]->fd, name); }

void open_files()
{
    print(out, "\n The input file must have two columns:  time(sec) & amplitude(units) ");
    if (iflag == 0) strcpy(fname[0], "a.in");
    strcpy(fname[1], "a.out");
    print(out, "\n\n Enter input filename\n");
    fp[0] = open_input(fname[0]);
    // The output is opened even when the input failed, and its open would
    // leave its own reason behind: the input's is taken first.
    const char *in_why = fp[0] ? nullptr : lname ? "its name is too long" : reason();
    print(out, "\n Enter output filename\n");
    bool same = is_input(fname[1]), busy = false;
    if (!same) fp[1] = open_output(fname[1], &busy);
    if (!fp[0]) {
        print(out, " Failed to open file: %s \n", lname ? lname : fname[0]);
        why_not(lname ? lname : fname[0], in_why);
        std::exit(finish(1));
    }
    print(out, " File: %s opened. \n", fname[0]);
    if (same) {
        print(out, " Failed to open file: %s (it is the input file) \n", fname[1]);
        why_not(fname[1], "it is the input file");
        std::exit(finish(1));
    }
    if (busy) {
        print(out, " Failed to open file: %s (in use by another run) \n", fname[1]);
        why_not(fname[1], "in use by another run");
        std::exit(finish(1));
    }
    if (!fp[1]) {
        print(out, " Failed to open file: %s \n", fname[1]);
        why_not(fname[1], reason());
        std::exit(finish(1));
    }
    print(out, " File: %s opened. \n", fname[1]);
}

// Reports a failed read of the time history and a failure to write the
// resampled file (at close too: network file systems and quotas may report
// it only there).
int finish(int status)
{
    pool_stop();
    if (rfail) {
        print(out, "\n Failed to read file: %s \n", fname[0]);
        status = 1;
    }
    if (fp[1]) {
        flush(fp[1]);
        if (!os_close(fp[1]->fd)) fp[1]->bad = true;
        fp[1]->fd = NO_FILE;
        if (fp[1]->bad) {
            print(out, "\n Failed to write file: %s \n", fname[1]);
            status = 1;
        }
    }
    flush(out);
    return status;
}

static const char usage[] =
    "Usage: lindrel [FILE]\n"
    "\n"
    "Reads the time history FILE, or a.in when no FILE is given: pairs of a\n"
    "time in seconds and an amplitude, separated by white space. Writes a.out\n"
    "in the working directory: the same signal resampled by linear\n"
    "interpolation onto a uniform grid of 20,000 samples a second.\n"
    "\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the version\n"
    "\n"
    "A file whose name looks like an option is read through its path, as\n"
    "in lindrel ./--help. Notes on the input go to standard error.\n"
    "Manual: man lindrel once installed; in a clone or an unpacked archive,\n"
    "man ./lindrel.1 (lindrel.txt on Windows); or README.md.\n";

// The options, only as the first argument: answered without opening any
// file, so no a.out is made or emptied.
static bool option(const char *arg)
{
    if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) print(out, "%s", usage);
    else if (!strcmp(arg, "--version") || !strcmp(arg, "-V")) print(out, "lindrel " LINDREL_VERSION "\n");
    else return false;
    return true;
}

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    start_output();
    if (argc > 1 && option(argv[1])) return finish(0);
    if (argc > 1) {
        print(out, "\n\n  argc = %d ", argc);
        print(out, "\n argv[0] %s ", argv[0]);
        print(out, "\n argv[1] %s ", argv[1]);
        if (strlen(argv[1]) < NAME_LEN) strcpy(fname[0], argv[1]);
        else lname = argv[1];
        iflag = 1;
    }
    print(out, "\n lindrel " LINDREL_VERSION " ");
    print(out, "\n\n by the lindrel developers ");
    print(out, "\n Email:  lindrel@example.org ");
    print(out, "\n\n This program performs a linear interpolation on a time history file. \n");
    open_files();
    read_history();
    resample();
    return finish(refused ? 1 : 0);
}
