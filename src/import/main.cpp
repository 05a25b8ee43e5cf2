// lindrel-import: reads a time history in the format a recorder or an
// archive wrote it, and writes each record it holds as two columns of text,
// time and amplitude, that lindrel reads with no note.
//
// The file's format is told by its content (the first reader whose
// recogniser claims it); its name is never looked at. Each record goes to
// its own file, written under a temporary name and renamed when whole, so
// that an output is there complete or not at all, and an input is never
// written over. One line on standard error says what each output holds.
#include "../clean.h"
#include "../platform.h"
#include "write.h"

#include <memory>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef LINDREL_VERSION
#define LINDREL_VERSION "1.0"
#endif

struct format {
    const char *name;
    sniffer *is;
    reader *read;
};

// The order matters only where a recogniser is loose: binary headers first,
// then texts with a header of their own, then the plain columns.
static const format formats[] = {
    {"miniSEED", is_mseed, read_mseed},
    {"SAC", is_sac, read_sac},
    {"WAV", is_wav, read_wav},
    {"PEER AT2", is_at2, read_at2},
    {"COSMOS", is_cosmos, read_cosmos},
    {"K-NET", is_knet, read_knet},
    {"ESM", is_esm, read_esm},
    {"mseed2ascii", is_ascii, read_ascii},
    {"fixed-step text", is_fixed, read_fixed},
    {"delimited text", is_delimited, read_delimited},
};

static const char *prog = "lindrel-import";
static options opt;
static const char *out_path; // -o PATH, or null
static std::vector<std::string> written; // outputs of this run, so that none is written twice

static void say(const std::string &s)
{
    std::string l = s + "\n";
    const char *p = l.data();
    size_t n = l.size();
    while (n > 0) {
        long w = os_write(os_stderr(), p, n);
        if (w <= 0) return;
        p += w, n -= (size_t)w;
    }
}

static bool fail(const char *file, const std::string &why)
{
    say(std::string(prog) + ": " + file + ": " + why);
    return false;
}

// --- one output ---

static std::string number_text(double v)
{
    std::string s;
    put_double(s, v);
    s.pop_back();
    return s;
}

// Writes r to name (or standard output for "-"): under a temporary name,
// renamed when whole.
static bool write_record_file(const char *file, const record &r, const std::string &name, os_file in)
{
    std::string why;
    bool to_out = name == "-";
    std::string tmp;
    os_file f;
    if (to_out) {
        f = os_stdout();
    } else {
        if (os_same_file(in, name.c_str())) return fail(file, "its output " + name + " is the input itself; name another with -o");
        // a name of this run's own: a stale one from a run that died is left alone
        f = NO_FILE;
        for (int k = 0; k < 20 && f == NO_FILE; k++) {
            tmp = name + ".part" + (k ? std::to_string(k) : "");
            f = os_open_new(tmp.c_str());
        }
        if (f == NO_FILE) return fail(file, "cannot write " + name + ".part");
    }
    bool ok = write_samples(f, r, opt.keep_time, why);
    if (!ok && why.empty()) why = "cannot write " + (to_out ? std::string("standard output") : tmp);
    if (to_out) return ok || fail(file, why);
    if (!os_close(f) && ok) ok = false, why = "cannot write " + tmp;
    if (ok && !os_rename(tmp.c_str(), name.c_str())) ok = false, why = "cannot rename " + tmp + " to " + name;
    if (!ok) {
        os_remove(tmp.c_str());
        return fail(file, why);
    }
    return true;
}

// The line that says what an output holds.
static std::string line(const char *file, const format &fm, const record &r, const std::string &name)
{
    std::string l = std::string(prog) + ": " + file + ": " + fm.name;
    if (!r.channel.empty()) l += ", channel " + r.channel;
    l += ", " + std::to_string(r.a.n) + (r.a.n == 1 ? " sample" : " samples");
    if (r.kind == T_STEP) {
        l += ", step " + r.step + " s";
        decimal d;
        if (parse_decimal(r.step.data(), r.step.data() + r.step.size(), &d) && d.m > 0 && d.m < ((__int128)1 << 53)) {
            double hz = 1.0;
            for (int e = d.e; e < 0; e++) hz *= 10;
            double sv = (double)(int64_t)d.m;
            for (int e = d.e; e > 0; e--) sv *= 10;
            l += " (" + number_text(hz / sv) + " Hz)";
        }
    } else if (r.kind == T_RATE) {
        l += ", " + r.rate + " Hz";
    } else {
        l += ", times as listed";
    }
    if (!r.units.empty()) l += ", in " + r.units;
    if (!r.start.empty()) l += ", first sample at " + r.start + " UTC";
    if (!r.info.empty()) l += ", " + r.info;
    if (r.a.n > 5000000) l += ", more samples than the 5000000 lindrel holds";
    l += " -> " + name;
    return l;
}

// --- one input ---

// A file's whole bytes, in memory left uninitialised until read into (a
// cleared buffer would cost a pass over it first).
struct bytes {
    std::unique_ptr<unsigned char[]> p;
    size_t n = 0, cap = 0;
    void grow(size_t c)
    {
        std::unique_ptr<unsigned char[]> q(new unsigned char[c]);
        os_advise_huge(q.get(), c); // a large file costs far fewer page faults
        if (n) memcpy(q.get(), p.get(), n);
        p = std::move(q), cap = c;
    }
};

static bool read_file(const char *file, bytes &b, os_file *fd)
{
    os_file f = os_open_read(file);
    if (f == NO_FILE) {
        switch (os_open_why()) {
        case OS_MISSING: return fail(file, "no such file");
        case OS_IS_DIR: return fail(file, "is a folder");
        case OS_DENIED: return fail(file, "permission denied");
        default: return fail(file, "cannot be opened");
        }
    }
    // a regular file's size is known; a pipe's bytes come in a doubling buffer
    int64_t size = os_size(f);
    b.grow(size > 0 ? (size_t)size + 1 : (size_t)1 << 16);
    for (;;) {
        if (b.n == b.cap) b.grow(b.cap * 2);
        long r = os_read(f, b.p.get() + b.n, b.cap - b.n);
        if (r < 0) {
            os_close(f);
            return fail(file, "could not be read");
        }
        if (r == 0) break;
        b.n += (size_t)r;
    }
    *fd = f;
    return true;
}

static std::string format_list()
{
    std::string s;
    for (const format &f : formats) s += (s.empty() ? "" : ", ") + std::string(f.name);
    return s;
}

// The names of a file's outputs: its channel where that tells them apart,
// else the channel and its position in the file.
static std::vector<std::string> channel_names(const std::vector<record> &rs)
{
    std::vector<std::string> c(rs.size());
    if (rs.size() == 1) {
        c[0] = "";
        return c;
    }
    for (size_t i = 0; i < rs.size(); i++) {
        int same = 0;
        for (size_t j = 0; j < rs.size(); j++) same += rs[j].channel == rs[i].channel;
        c[i] = rs[i].channel;
        if (same > 1 || c[i].empty()) {
            if (!c[i].empty()) c[i] += '-';
            c[i] += std::to_string(i + 1);
        }
    }
    return c;
}

static bool import(const char *file)
{
    bytes b;
    os_file in = NO_FILE;
    if (!read_file(file, b, &in)) return false;
    struct closer {
        os_file f;
        ~closer() { os_close(f); }
    } keep{in};
    if (b.n == 0) return fail(file, "is empty");
    unsigned char *p = b.p.get();
    size_t n = b.n;
    const format *fm = nullptr;
    for (const format &f : formats)
        if (f.is(p, n)) {
            fm = &f;
            break;
        }
    if (!fm) return fail(file, "is in no format lindrel-import reads (it reads " + format_list() + ")");
    std::vector<record> rs;
    std::string why;
    if (!fm->read(p, n, opt, rs, why)) return fail(file, std::string(fm->name) + ": " + why);
    if (rs.empty()) return fail(file, std::string(fm->name) + ": holds no record");
    std::vector<std::string> ch = channel_names(rs);
    if (!opt.channel.empty()) {
        std::vector<record> keep_rs;
        std::vector<std::string> keep_ch;
        std::string all;
        for (size_t i = 0; i < rs.size(); i++) {
            all += (all.empty() ? "" : ", ") + (ch[i].empty() ? rs[i].channel : ch[i]);
            if (rs[i].channel == opt.channel || ch[i] == opt.channel) keep_rs.push_back(std::move(rs[i])), keep_ch.push_back("");
        }
        if (keep_rs.empty()) return fail(file, "holds no channel " + opt.channel + " (it holds " + (all.empty() ? "one unnamed" : all) + ")");
        if (keep_rs.size() > 1) keep_ch = channel_names(keep_rs);
        rs = std::move(keep_rs), ch = std::move(keep_ch);
    }
    for (const record &r : rs)
        if (r.a.n == 0) return fail(file, std::string(fm->name) + ": holds no sample");
    if (out_path && rs.size() > 1) {
        std::string all;
        for (const std::string &c : ch) all += (all.empty() ? "" : ", ") + c;
        return fail(file, "holds " + std::to_string(rs.size()) + " records (" + all + "); -o names one output, so pick one with --channel");
    }
    bool ok = true;
    for (size_t i = 0; i < rs.size(); i++) {
        std::string name;
        if (out_path) {
            name = out_path;
        } else {
            static char nb[8192];
            if (!clean_name(nb, sizeof nb, file, ch[i].c_str(), 1)) return fail(file, "its name is too long for an output name");
            name = nb;
        }
        if (name != "-") {
            bool dup = false;
            for (const std::string &w : written) dup |= w == name;
            if (dup) {
                ok = fail(file, "its output " + name + " was written by this run already; name it with -o");
                continue;
            }
        }
        if (!write_record_file(file, rs[i], name, in)) {
            ok = false;
            continue;
        }
        written.push_back(name);
        say(line(file, *fm, rs[i], name));
    }
    return ok;
}

// --- the command line ---

static const char *usage =
    "usage: lindrel-import [OPTION]... FILE...\n"
    "Reads each FILE in the format its content shows and writes each record it\n"
    "holds as two columns, time and amplitude, to NAME-clean.txt in the working\n"
    "directory (NAME is the file's name, extension kept), or NAME-CHANNEL-clean.txt\n"
    "where it holds several; then `lindrel NAME-clean.txt` resamples it.\n"
    "\n"
    "  -o PATH          write the one output to PATH (- for standard output)\n"
    "  --step SECONDS   the step of a list of amplitudes that states none\n"
    "  --rate HZ        or its rate, in samples per second\n"
    "  --column N|NAME  the amplitude column of a delimited text (by number or header)\n"
    "  --channel NAME   keep only this channel (or segment, or record)\n"
    "  --keep-time      write times as the file states them (absolute), not from 0\n"
    "  -h, --help       this text;  -V, --version  the version\n"
    "\n"
    "Formats: PEER NGA AT2/VT2/DT2, COSMOS v1.20 (volumes 0-2), K-NET and KiK-net\n"
    "ASCII, ESM ASCII, SAC binary, miniSEED 2, WAV (PCM 8-32 bit, float 32/64),\n"
    "mseed2ascii TSPAIR and SLIST, amplitudes at a stated step, delimited text\n"
    "(comma, semicolon, tab or blank; decimal commas; UTF-8 or UTF-16).\n"
#ifndef LINDREL_MSEED
    "This build leaves out miniSEED: the libmseed library was not available to it.\n"
#endif
    "Exit status: 0 when every file was imported, 1 when any was refused, 2 for a\n"
    "usage error.\n";

static int bad_usage(const std::string &s)
{
    say(std::string(prog) + ": " + s);
    say("Try 'lindrel-import --help'.");
    return 2;
}

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    std::vector<const char *> files;
    bool opts = true;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](std::string &dst) {
            if (i + 1 >= argc) return false;
            dst = argv[++i];
            return true;
        };
        if (!opts || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(argv[i]);
        } else if (a == "--") {
            opts = false;
        } else if (a == "-h" || a == "--help") {
            write_all(os_stdout(), usage);
            return 0;
        } else if (a == "-V" || a == "--version") {
            write_all(os_stdout(), "lindrel-import " LINDREL_VERSION "\n");
            return 0;
        } else if (a == "-o") {
            std::string v;
            if (!value(v)) return bad_usage("-o needs a path");
            static std::string keep;
            keep = v;
            out_path = keep.c_str();
        } else if (a == "--step" || a == "--rate") {
            std::string &v = a == "--step" ? opt.step : opt.rate;
            if (!value(v)) return bad_usage(a + " needs a value");
            decimal d;
            if (!parse_decimal(v.data(), v.data() + v.size(), &d) || d.m <= 0) return bad_usage(a + " takes a positive decimal number, not '" + v + "'");
        } else if (a == "--column") {
            if (!value(opt.column)) return bad_usage("--column needs a number or a name");
        } else if (a == "--channel") {
            if (!value(opt.channel)) return bad_usage("--channel needs a name");
        } else if (a == "--keep-time") {
            opt.keep_time = true;
        } else {
            return bad_usage("unknown option " + a);
        }
    }
    if (!opt.step.empty() && !opt.rate.empty()) return bad_usage("give --step or --rate, not both");
    if (files.empty()) return bad_usage("no file named");
    if (out_path && files.size() > 1) return bad_usage("-o names one output, so it takes one file");
    bool ok = true;
    for (const char *f : files) {
        if (strcmp(f, "-") == 0) {
            ok = fail(f, "standard input is not read; name a file") && ok;
            continue;
        }
        ok = import(f) && ok;
    }
    return ok ? 0 : 1;
}
