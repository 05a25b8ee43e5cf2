// WAV: a RIFF file of chunks, of which two matter: fmt (the sample format,
// channels and rate) and data (the frames, each one sample a channel,
// little-endian). PCM of 8, 16, 24 and 32 bits and IEEE float of 32 and 64
// bits, plain or as WAVE_FORMAT_EXTENSIBLE. Each channel is a record of its
// own; samples are kept as stored, except 8-bit PCM, which is unsigned and
// is centred (byte - 128) as audio tools read it.
//
// Every chunk is walked by its stated size, padded to an even length, and a
// size that runs past the file's end is refused: a data chunk cut short is a
// truncated file, never a shorter record.
#include "import.h"

#include <cmath>
#include <cstring>

namespace {

uint32_t u16(const unsigned char *q) { return (uint32_t)q[0] | (uint32_t)q[1] << 8; }
uint32_t u32(const unsigned char *q) { return u16(q) | u16(q + 2) << 16; }

// The GUID tail of KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT (after the format tag).
const unsigned char guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::string id(const unsigned char *q)
{
    std::string s;
    for (int k = 0; k < 4; k++) s += q[k] >= 0x20 && q[k] < 0x7F ? (char)q[k] : '?';
    return s;
}

} // namespace

bool is_wav(const unsigned char *p, size_t n)
{
    return n >= 12 && (!memcmp(p, "RIFF", 4) || !memcmp(p, "RIFX", 4) || !memcmp(p, "RF64", 4)) &&
           !memcmp(p + 8, "WAVE", 4);
}

bool read_wav(unsigned char *p, size_t n, const options &, std::vector<record> &out, std::string &why)
{
    if (!is_wav(p, n)) {
        why = "is not a WAV file";
        return false;
    }
    if (memcmp(p, "RIFF", 4)) {
        why = memcmp(p, "RIFX", 4) ? "is an RF64 WAV file (over 4 GiB), which is not read"
                                   : "is a big-endian WAV file (RIFX), which is not read";
        return false;
    }
    const unsigned char *fmt = nullptr, *data = nullptr;
    size_t fmt_n = 0, data_n = 0;
    // walk the chunks to the file's end; the RIFF size is not trusted, since
    // writers that stream leave it wrong
    size_t at = 12;
    while (n - at >= 8) {
        const unsigned char *c = p + at;
        size_t len = u32(c + 4);
        if (len > n - at - 8) {
            why = "is truncated: its " + id(c) + " chunk states " + std::to_string(len) + " bytes; the file holds " +
                  std::to_string(n - at - 8) + " after its header";
            return false;
        }
        if (!memcmp(c, "fmt ", 4)) {
            if (fmt) {
                why = "holds two fmt chunks";
                return false;
            }
            fmt = c + 8, fmt_n = len;
        } else if (!memcmp(c, "data", 4)) {
            if (data) {
                why = "holds two data chunks";
                return false;
            }
            data = c + 8, data_n = len;
        }
        at += 8 + len;
        if ((len & 1) && at < n) at++; // the pad byte (a last chunk may lack it)
    }
    for (; at < n; at++)
        if (p[at] != 0) {
            why = "ends in " + std::to_string(n - at) + " bytes that belong to no chunk: the file is cut short or damaged";
            return false;
        }
    if (!fmt) {
        why = "has no fmt chunk: the sample format is not stated";
        return false;
    }
    if (!data) {
        why = "has no data chunk";
        return false;
    }
    if (fmt_n < 16) {
        why = "has a fmt chunk of " + std::to_string(fmt_n) + " bytes; it needs 16";
        return false;
    }
    uint32_t tag = u16(fmt), nch = u16(fmt + 2), rate = u32(fmt + 4), align = u16(fmt + 12), bits = u16(fmt + 14);
    uint32_t valid = bits;
    if (tag == 0xFFFE) {
        if (fmt_n < 40 || u16(fmt + 16) < 22) {
            why = "states WAVE_FORMAT_EXTENSIBLE but its fmt chunk is too short for it";
            return false;
        }
        valid = u16(fmt + 18);
        if (memcmp(fmt + 26, guid_tail, 14)) {
            why = "states a sample format (an extensible subformat) that is neither PCM nor IEEE float";
            return false;
        }
        tag = u16(fmt + 24);
    }
    bool pcm = tag == 1, flt = tag == 3;
    if (!pcm && !flt) {
        why = "holds samples in format " + std::to_string(tag) + "; only PCM (1) and IEEE float (3) are read";
        return false;
    }
    if ((pcm && bits != 8 && bits != 16 && bits != 24 && bits != 32) || (flt && bits != 32 && bits != 64)) {
        why = std::string("holds ") + std::to_string(bits) + "-bit " + (pcm ? "PCM" : "float") +
              " samples; PCM of 8, 16, 24 or 32 bits and float of 32 or 64 bits are read";
        return false;
    }
    if (nch == 0) {
        why = "states 0 channels";
        return false;
    }
    if (rate == 0) {
        why = "states a sample rate of 0";
        return false;
    }
    uint32_t w = bits / 8;
    if (align != nch * w) {
        why = "states frames of " + std::to_string(align) + " bytes; " + std::to_string(nch) + " channels of " +
              std::to_string(bits) + " bits need " + std::to_string(nch * w);
        return false;
    }
    if (data_n % align) {
        why = "holds " + std::to_string(data_n) + " bytes of data, not a whole number of " + std::to_string(align) +
              "-byte frames";
        return false;
    }
    size_t frames = data_n / align;
    if (frames == 0) {
        why = "holds no samples";
        return false;
    }
    size_t first = out.size();
    for (uint32_t c = 0; c < nch; c++) {
        record r;
        if (nch > 1) r.channel = std::to_string(c + 1);
        r.kind = T_RATE;
        r.rate = std::to_string(rate);
        if (pcm && bits == 8) r.info = "8-bit samples centred (byte - 128)";
        if (valid && valid < bits)
            r.info = std::to_string(valid) + " valid bits in " + std::to_string(bits) + "-bit samples, kept as stored";
        r.a.v.resize(frames);
        r.a.n = frames;
        out.push_back(std::move(r));
    }
    for (uint32_t c = 0; c < nch; c++) {
        double *a = out[first + c].a.v.data();
        const unsigned char *q = data + (size_t)c * w;
        for (size_t k = 0; k < frames; k++, q += align) {
            double v;
            if (flt) {
                if (bits == 32) {
                    uint32_t x = u32(q);
                    float f;
                    memcpy(&f, &x, 4);
                    v = f;
                } else {
                    uint64_t x = (uint64_t)u32(q) | (uint64_t)u32(q + 4) << 32;
                    memcpy(&v, &x, 8);
                }
                if (!std::isfinite(v)) {
                    out.resize(first);
                    why = "sample " + std::to_string(k + 1) + (nch > 1 ? " of channel " + std::to_string(c + 1) : "") +
                          " is not a finite number";
                    return false;
                }
            } else if (bits == 8) v = (int)q[0] - 128;
            else if (bits == 16) v = (int16_t)u16(q);
            else if (bits == 24) v = (int32_t)((u16(q) | (uint32_t)q[2] << 16) << 8) / 256; // sign from bit 23; 3 bytes only
            else v = (int32_t)u32(q);
            a[k] = v;
        }
    }
    return true;
}
