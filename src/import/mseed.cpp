// miniSEED 2: fixed-length data records, each a 48-byte header, blockettes
// and one run of samples, decoded by libmseed 2. Records are grouped by
// channel (NET.STA.LOC.CHA), ordered by time, and joined while each starts
// where the one before ends; a record that starts elsewhere begins a new
// segment, and the segment says how far it lies from the one before. A gap
// is never bridged.
//
// libmseed 2.19 decodes some damage with success and says so only in its
// log: a Steim frame whose last sample fails the integrity check, a record
// that decodes fewer samples than it states. Its log is routed here, and
// any warning or error it logs refuses the file. It also steps over bytes
// that belong to no record, so the records are walked here one after the
// other from the file's first byte, and every byte must lie in one.
#include "import.h"

#include <cstring>

// Recognised without libmseed, so that a build without it can still name
// the format it leaves out. The fixed header: a sequence number of digits,
// spaces or NULs, a quality letter (D, R, Q, M), a space, printable codes,
// and a start time whose year and day are sane in one byte order (the one
// libmseed itself uses to find the order).
bool is_mseed(const unsigned char *p, size_t n)
{
    if (n < 48) return false;
    for (int k = 0; k < 6; k++)
        if (!((p[k] >= '0' && p[k] <= '9') || p[k] == ' ' || p[k] == 0)) return false;
    if (!memchr("DRQM", p[6], 4) || p[6] == 0 || (p[7] != ' ' && p[7] != 0)) return false;
    for (int k = 8; k < 20; k++)
        if (p[k] != 0 && (p[k] < 0x20 || p[k] > 0x7E)) return false;
    unsigned yb = p[20] << 8 | p[21], db = p[22] << 8 | p[23];
    unsigned yl = p[21] << 8 | p[20], dl = p[23] << 8 | p[22];
    bool big = yb >= 1900 && yb <= 2100 && db >= 1 && db <= 366;
    bool little = yl >= 1900 && yl <= 2100 && dl >= 1 && dl <= 366;
    return (big || little) && p[24] <= 23 && p[25] <= 59 && p[26] <= 60;
}

#ifdef LINDREL_MSEED

#include <libmseed.h>

#include <algorithm>
#include <cmath>

namespace {

// What libmseed logged while this file was read: its first warning or error.
bool damaged;
std::string logged;

void log_quiet(char *) {} // its ordinary messages: none at verbosity 0, and none may reach stdout
void log_damage(char *m)
{
    if (damaged) return;
    damaged = true;
    logged = m ? m : "";
    while (!logged.empty() && (logged.back() == '\n' || logged.back() == ' ')) logged.pop_back();
}

struct part {
    size_t ch;       // channel index
    int64_t start;   // first sample, microseconds from 1970
    double rate;     // samples per second
    size_t at, num;  // its samples in the pool
    size_t off;      // its byte offset in the file, for messages
};

std::string at_byte(size_t off) { return "the record at byte " + std::to_string(off); }

// Whether the record's data section holds the samples its header states.
// Steim frames are bounded by the record's length in libmseed itself; the
// fixed-width encodings are not.
bool room(const MSRecord *m, std::string &why, size_t off)
{
    int64_t cnt = m->samplecnt, len = m->reclen, at = m->fsdh ? m->fsdh->data_offset : 0;
    if (cnt <= 0) return true;
    int enc = unpackencodingformat >= 0 ? unpackencodingformat : m->encoding >= 0 ? m->encoding : unpackencodingfallback;
    int w = 0;
    switch (enc) {
    case DE_ASCII: w = 1; break;
    case DE_INT16: case DE_GEOSCOPE163: case DE_GEOSCOPE164: case DE_CDSN: case DE_SRO: case DE_DWWSSN: w = 2; break;
    case DE_GEOSCOPE24: w = 3; break;
    case DE_INT32: case DE_FLOAT32: w = 4; break;
    case DE_FLOAT64: w = 8; break;
    default: break; // Steim, or an encoding libmseed refuses
    }
    if (at < 48 || at > len) {
        why = at_byte(off) + " states its data at byte " + std::to_string(at) + " of a " + std::to_string(len) +
              "-byte record";
        return false;
    }
    if (w && cnt * w > len - at) {
        why = at_byte(off) + " states " + std::to_string(cnt) + " samples; its data section holds " +
              std::to_string((len - at) / w);
        return false;
    }
    return true;
}

// Seconds from microseconds, plainly ("1.25", "-0.005").
std::string seconds(int64_t us)
{
    std::string s;
    put_decimal(s, decimal{us, -6});
    return s;
}

} // namespace

bool read_mseed(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why)
{
    if (!is_mseed(p, n)) {
        why = "is not miniSEED: its first bytes are no data record's header";
        return false;
    }
    if (n > (size_t)1 << 40) {
        why = "is too large to read";
        return false;
    }
    ms_loginit(log_quiet, nullptr, log_damage, nullptr);
    damaged = false;
    logged.clear();
    // libmseed takes a char *; it does not write the record, but a copy keeps
    // the caller's bytes out of its reach
    std::vector<char> buf(p, p + n);
    std::vector<std::string> names;
    std::vector<part> parts;
    std::vector<double> pool;
    std::string text; // channels of text records, left out
    MSRecord *m = nullptr;
    size_t off = 0;
    bool ok = true;
    while (ok && off < n) {
        size_t rest = n - off;
        int len = rest > (size_t)MAXRECLEN ? MAXRECLEN : (int)rest;
        // a record without blockette 1000 is as long as the distance to the
        // next header; the last such record ends where the file does, and is
        // taken so when that is a record length (a power of two)
        int det = ms_detect(buf.data() + off, len), rl = 0;
        if (det == 0 && rest >= MINRECLEN && rest <= MAXRECLEN && (rest & (rest - 1)) == 0) rl = len;
        else if (det > len) {
            why = "is truncated: " + at_byte(off) + " states " + std::to_string(det) + " bytes; " +
                  std::to_string(rest) + " remain";
            ok = false;
            break;
        }
        // the header first: libmseed decodes as many samples as a record
        // states, whether or not its data section holds them, so that is
        // checked here before it decodes
        int ret = msr_parse(buf.data() + off, len, &m, rl, 0, 0);
        if (ret == 0 && !damaged) {
            if (!room(m, why, off)) {
                ok = false;
                break;
            }
            ret = msr_parse(buf.data() + off, len, &m, rl, 1, 0);
        }
        if (damaged) {
            why = at_byte(off) + " is damaged: " + logged;
            ok = false;
            break;
        }
        if (ret > 0) {
            why = "is truncated: " + at_byte(off) + " needs " + std::to_string(ret) + " more bytes";
            ok = false;
            break;
        }
        if (ret < 0) {
            if (ret == MS_NOTSEED)
                why = "holds " + std::to_string(rest) + " bytes from byte " + std::to_string(off) +
                      " on that belong to no miniSEED record";
            else
                why = at_byte(off) + " cannot be decoded: " + ms_errorstr(ret);
            ok = false;
            break;
        }
        if (m->reclen <= 0 || (size_t)m->reclen > rest) {
            why = at_byte(off) + " states a length of " + std::to_string(m->reclen) + " bytes; " +
                  std::to_string(rest) + " remain";
            ok = false;
            break;
        }
        std::string name = std::string(m->network) + "." + m->station + "." + m->location + "." + m->channel;
        if (m->sampletype == 'a' || m->samplecnt == 0) {
            // a log or an empty record: no samples to keep
            if (m->samplecnt > 0 && text.find(name) == std::string::npos) text += (text.empty() ? "" : ", ") + name;
            off += (size_t)m->reclen;
            continue;
        }
        if (m->numsamples != m->samplecnt) {
            why = at_byte(off) + " decodes " + std::to_string(m->numsamples) + " samples; its header states " +
                  std::to_string(m->samplecnt);
            ok = false;
            break;
        }
        if (!(m->samprate > 0) || !std::isfinite(m->samprate)) {
            why = at_byte(off) + " states no sample rate";
            ok = false;
            break;
        }
        if (m->starttime == HPTERROR) {
            why = at_byte(off) + " states no valid start time";
            ok = false;
            break;
        }
        size_t ch = std::find(names.begin(), names.end(), name) - names.begin();
        if (ch == names.size()) names.push_back(name);
        size_t k = (size_t)m->numsamples, at = pool.size();
        pool.resize(at + k);
        double *a = pool.data() + at;
        if (m->sampletype == 'i') {
            const int32_t *s = (const int32_t *)m->datasamples;
            for (size_t j = 0; j < k; j++) a[j] = s[j];
        } else if (m->sampletype == 'f') {
            const float *s = (const float *)m->datasamples;
            for (size_t j = 0; j < k; j++) a[j] = s[j];
        } else if (m->sampletype == 'd') {
            memcpy(a, m->datasamples, k * sizeof(double));
        } else {
            why = at_byte(off) + " holds samples of an unknown type";
            ok = false;
            break;
        }
        for (size_t j = 0; j < k; j++)
            if (!std::isfinite(a[j])) {
                why = at_byte(off) + ": sample " + std::to_string(j + 1) + " is not a finite number";
                ok = false;
                break;
            }
        parts.push_back(part{ch, m->starttime, m->samprate, at, k, off});
        off += (size_t)m->reclen;
    }
    msr_free(&m);
    if (!ok) return false;
    if (parts.empty()) {
        why = text.empty() ? "holds no samples" : "holds no samples, only text records (" + text + ")";
        return false;
    }
    // a rate given by option must be the file's own
    if (!o.rate.empty() || !o.step.empty()) {
        const std::string &g = o.rate.empty() ? o.step : o.rate;
        double x = 0;
        bool num = number_value(g.data(), g.data() + g.size(), &x) && x > 0;
        for (const part &q : parts)
            if (!num || (o.rate.empty() ? x != 1 / q.rate && 1 / x != q.rate : x != q.rate)) {
                why = "states " + shortest(q.rate) + " samples a second; --" + (o.rate.empty() ? "step " : "rate ") + g +
                      " contradicts it";
                return false;
            }
    }
    // by channel, in time; records that start at one time keep the file's order
    std::stable_sort(parts.begin(), parts.end(), [](const part &x, const part &y) {
        return x.ch != y.ch ? x.ch < y.ch : x.start < y.start;
    });
    // segments: a record joins the one before when it starts within half a
    // sample period of where that one's samples lead (the header's times are
    // rounded; libmseed's own tolerance), at the same rate
    struct seg {
        size_t first, last; // parts
        size_t num;
        std::string info;
    };
    std::vector<seg> segs;
    std::vector<size_t> nseg(names.size(), 0);
    for (size_t i = 0; i < parts.size(); i++) {
        const part &q = parts[i];
        if (!segs.empty()) {
            seg &s = segs.back();
            const part &h = parts[s.first];
            if (h.ch == q.ch) {
                double next = (double)h.start + (double)s.num * 1e6 / h.rate; // where the segment's next sample falls
                if (q.rate == h.rate && std::fabs((double)q.start - next) <= 0.5e6 / h.rate) {
                    s.last = i, s.num += q.num;
                    continue;
                }
                // a new segment: say where it lies from the last sample before it
                int64_t last = h.start + (int64_t)std::llround((double)(s.num - 1) * 1e6 / h.rate);
                std::string info;
                if (q.rate != h.rate)
                    info = "sample rate changes from " + shortest(h.rate) + " to " + shortest(q.rate) + " before it; ";
                int64_t d = q.start - last;
                info += d > 0 ? "gap before it: its first sample is " + seconds(d) +
                                    " s after the previous segment's last (" + iso_time(0, last) + ")"
                              : "overlap before it: its first sample is " + seconds(-d) +
                                    " s before the previous segment's last (" + iso_time(0, last) + ")";
                segs.push_back(seg{i, i, q.num, info});
                nseg[q.ch]++;
                continue;
            }
        }
        segs.push_back(seg{i, i, q.num, ""});
        nseg[q.ch]++;
    }
    std::vector<size_t> count(names.size(), 0);
    size_t first = out.size();
    for (const seg &s : segs) {
        const part &h = parts[s.first];
        record r;
        size_t c = h.ch;
        count[c]++;
        if (names.size() > 1 || nseg[c] > 1) {
            r.channel = names[c];
            if (nseg[c] > 1) r.channel += "-" + std::to_string(count[c]);
        } else r.info = names[c];
        if (!s.info.empty()) r.info += (r.info.empty() ? "" : "; ") + s.info;
        r.kind = T_RATE;
        r.rate = shortest(h.rate);
        r.start = iso_time(0, h.start);
        r.a.v.reserve(s.num);
        for (size_t i = s.first; i <= s.last; i++)
            r.a.v.insert(r.a.v.end(), pool.begin() + (ptrdiff_t)parts[i].at,
                         pool.begin() + (ptrdiff_t)(parts[i].at + parts[i].num));
        r.a.n = r.a.v.size();
        out.push_back(std::move(r));
    }
    if (!text.empty()) {
        std::string &info = out[first].info;
        info += (info.empty() ? "" : "; ") + ("text records of " + text + " left out");
    }
    return true;
}

#else

bool read_mseed(unsigned char *, size_t, const options &, std::vector<record> &, std::string &why)
{
    why = "is miniSEED, which this build leaves out";
    return false;
}

#endif
