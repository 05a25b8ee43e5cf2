// PEER NGA records (.AT2, .VT2, .DT2): three lines of text (database, event,
// quantity and units), a fourth that states the count and the step in one
// of two forms,
//     NPTS=   5093, DT=   .0100 SEC,
//     5093   0.0100   NPTS, DT
// then the values, five a row as Fortran writes them (-.2098335E-03). The
// values stay the file's digits; the count must equal NPTS.
#include "import.h"

#include <cstring>

namespace {

void skip_blanks(const char *&q, const char *e)
{
    while (q < e && (*q == ' ' || *q == '\t')) q++;
}

// The word w (upper case) at q, in any case; q moves past it.
bool word(const char *&q, const char *e, const char *w)
{
    size_t k = strlen(w);
    if ((size_t)(e - q) < k) return false;
    for (size_t i = 0; i < k; i++)
        if (upper(q[i]) != w[i]) return false;
    q += k;
    return true;
}

// A count: 1 to 12 digits.
bool count(const char *&q, const char *e, size_t *v)
{
    const char *s = q;
    size_t x = 0;
    while (q < e && digit(*q) && q - s < 12) x = x * 10 + (size_t)(*q++ - '0');
    if (q == s || (q < e && digit(*q))) return false;
    *v = x;
    return true;
}

// A token: the text up to the next blank or comma.
void token(const char *&q, const char *e, const char **ts, const char **te)
{
    *ts = q;
    while (q < e && !blank(*q) && *q != ',') q++;
    *te = q;
}

// The fourth line. The step may be blank in the first form ("DT=  SEC"):
// step is then left empty.
bool header(span l, size_t *npts, const char **ss, const char **se)
{
    const char *q = l.s, *e = l.e;
    skip_blanks(q, e);
    *ss = *se = nullptr;
    if (word(q, e, "NPTS")) {
        skip_blanks(q, e);
        if (!word(q, e, "=")) return false;
        skip_blanks(q, e);
        if (!count(q, e, npts)) return false;
        skip_blanks(q, e);
        if (q < e && *q == ',') q++;
        skip_blanks(q, e);
        if (!word(q, e, "DT")) return false;
        skip_blanks(q, e);
        if (!word(q, e, "=")) return false;
        skip_blanks(q, e);
        const char *ts, *te;
        token(q, e, &ts, &te);
        decimal d;
        if (te > ts && parse_decimal(ts, te, &d)) *ss = ts, *se = te;
        else if (!word(ts, e, "SEC")) return false; // no step, or a word that is none
        return true;
    }
    if (!count(q, e, npts)) return false;
    if (q == e || !blank(*q)) return false;
    skip_blanks(q, e);
    const char *ts, *te;
    token(q, e, &ts, &te);
    decimal d;
    if (te == ts || !parse_decimal(ts, te, &d)) return false;
    *ss = ts, *se = te;
    skip_blanks(q, e);
    if (!word(q, e, "NPTS")) return false;
    skip_blanks(q, e);
    if (q < e && *q == ',') q++;
    skip_blanks(q, e);
    return word(q, e, "DT");
}

} // namespace

bool is_at2(const unsigned char *p, size_t n)
{
    const char *q = (const char *)p, *end = q + n;
    char eol = file_eol(q, end);
    span l{q, q};
    for (int i = 0; i < 4; i++) {
        if (q == end) return false;
        l = eol_line(q, end, eol);
    }
    size_t npts;
    const char *ss, *se;
    return header(l, &npts, &ss, &se);
}

bool read_at2(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why)
{
    const char *q = (const char *)p, *end = q + n;
    char eol = file_eol(q, end);
    span ls[4];
    for (int i = 0; i < 4; i++) {
        if (q == end) {
            why = "ends before its fourth line, which states NPTS and DT";
            return false;
        }
        ls[i] = eol_line(q, end, eol);
    }
    size_t npts;
    const char *ss, *se;
    if (!header(ls[3], &npts, &ss, &se)) {
        why = "has no NPTS and DT on its fourth line";
        return false;
    }
    record r;
    // "ACCELERATION TIME SERIES IN UNITS OF G": the units, lower case
    for (const char *u = ls[2].s; u < ls[2].e; u++) {
        const char *w = u;
        if (word(w, ls[2].e, "UNITS OF ")) {
            skip_blanks(w, ls[2].e);
            const char *we = ls[2].e;
            while (we > w && blank(we[-1])) we--;
            for (const char *c = w; c < we; c++) r.units += lower(*c);
            break;
        }
    }
    std::string stated;
    if (ss) {
        decimal st;
        parse_decimal(ss, se, &st);
        if (st.m <= 0) {
            why = "states a step of " + std::string(ss, se) + " s, which is not positive";
            return false;
        }
        stated.assign(ss, se);
    }
    if (!choose_step(r, stated, o, "states no step; give --step SECONDS or --rate HZ", why)) return false;
    if (npts == 0) {
        why = "states NPTS=0: it holds no record";
        return false;
    }

    // the values: blank-separated numbers, as many as NPTS
    size_t k;
    if (!take_values((char *)p + (q - (const char *)p), end, eol, npts, 5, r.a, &k, why)) return false;
    if (k != npts) {
        why = "holds " + std::to_string(k) + " values; its header states " + std::to_string(npts);
        return false;
    }
    r.a.n = k;
    out.push_back(std::move(r));
    return true;
}
