/*
 * Runs an embedded Python script in a child process and talks to it over two pipes: each command
 * is one line of tab-separated, escaped words, and each reply is a series of lines ended by a line
 * ".". Call writes one command and reads up to that terminator; Run, Rows and Close are single
 * commands built on it. The script keeps one connection per file name, each with its own temporary
 * probe table. Probe writes that table, and Read ranks the rows of T against it in one SELECT,
 * returning the rows keyed by Rid together with the probe's rank.
 */
#include "OtherProgram.h"

#include "KeyCase.h"
#include "Trace.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace keys {

namespace {

// One command a line, words split by tabs (tabs, newlines and backslashes in
// a word escaped); each reply ends with a line ".".
const char* const kScript = R"PY(
import sqlite3, sys
cons = {}
def con(f):
    c = cons.get(f)
    if c is None:
        c = sqlite3.connect(f, timeout=0.3, isolation_level=None)
        c.execute("CREATE TEMP TABLE IF NOT EXISTS probe (o0, o1, o2, o3)")
        cons[f] = c
    return c
def lit(v):
    if v is None: return "NULL"
    if isinstance(v, int): return str(v)
    if isinstance(v, float):
        if v != v: return "NULL"
        if v in (float("inf"), float("-inf")): return "-9e999" if v < 0 else "9e999"
        return repr(v)
    if isinstance(v, str): return "'" + v.replace("'", "''") + "'"
    return "X'" + bytes(v).hex().upper() + "'"
def unesc(s):
    out, i = [], 0
    while i < len(s):
        if s[i] == "\\" and i + 1 < len(s):
            out.append({"t": "\t", "n": "\n"}.get(s[i + 1], s[i + 1])); i += 2
        else:
            out.append(s[i]); i += 1
    return "".join(out)
def esc(s): return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
def say(*lines):
    for l in lines: sys.stdout.write(l + "\n")
    sys.stdout.write(".\n"); sys.stdout.flush()
for line in sys.stdin:
    w = [unesc(p) for p in line.rstrip("\n").split("\t")]
    try:
        if w[0] == "run":
            c = con(w[1])
            try:
                c.executescript(w[2] if w[3] == "plain" else "BEGIN IMMEDIATE;" + w[2] + ";COMMIT;")
                say("ok")
            except sqlite3.Error as e:
                if c.in_transaction: c.execute("ROLLBACK")
                m = str(e)
                say("busy" if "locked" in m or "busy" in m else "error: " + m)
        elif w[0] == "rows":
            rows = con(w[1]).execute(w[2]).fetchall()
            say(*["\t".join(esc(lit(v)) for v in r) for r in rows])
        elif w[0] == "close":
            c = cons.pop(w[1], None)
            if c is not None: c.close()
            say()
    except Exception as e:
        say("!error " + esc(str(e)))
)PY";

// Backslash, tab and newline become two-character escapes, so a word never holds the separators;
// for example a tab in a word goes out as backslash and t, and the script's unesc turns it back.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end is kept as it is, and any other escaped character stands for
        // itself, so two backslashes give one.
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The line is split on every tab before unescaping, so an escaped tab never splits a word; n tabs
// give n+1 words, and an empty line gives one empty word.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> words;
    size_t from = 0;
    for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
        words.push_back(Unescape(line.substr(from, tab - from)));
    words.push_back(Unescape(line.substr(from)));
    return words;
}

// Returns the first of the two fixed paths that is executable, or an empty string when neither is,
// which Available and the constructor take to mean there is no other program.
std::string Python() {
    for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

}  // namespace

bool OtherProgram::Available() { return !Python().empty(); }

OtherProgram::OtherProgram() {
    const std::string python = Python();
    int in[2], out[2];
    // On any of these failures mTo and mFrom stay -1, so every later Call throws.
    if (python.empty() || ::pipe(in) != 0 || ::pipe(out) != 0) return;
    mChild = ::fork();
    if (mChild == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        // The child closes all four original ends, in[1] included; if it kept in[1] open, its own
        // standard input would never reach end of file when the parent closes mTo.
        for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
        ::execl(python.c_str(), "python3", "-c", kScript, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps only the write end of the child's input and the read end of its output.
    mTo = in[1];
    mFrom = out[0];
}

OtherProgram::~OtherProgram() {
    if (mTo >= 0) ::close(mTo);  // end of input: the child ends
    if (mFrom >= 0) ::close(mFrom);
    // Waits for the child, whose loop over standard input ends once the parent has closed mTo.
    if (mChild > 0) ::waitpid(mChild, nullptr, 0);
}

std::vector<std::string> OtherProgram::Call(const std::vector<std::string>& words) {
    std::string line;
    // Every word is escaped and the words are joined by tabs, matching the script's split on tabs
    // followed by unesc.
    for (const std::string& w : words) line += (line.empty() ? "" : "\t") + Escape(w);
    line += "\n";
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, a write to a child that has ended fails here instead of killing the
    // test, and a short write throws as well.
    if (mTo < 0 || ::write(mTo, line.data(), line.size()) != ssize_t(line.size()))
        throw std::runtime_error("the other program is not running");
    std::vector<std::string> reply;
    std::string cur;
    char buffer[4096];
    // Bytes are gathered into lines until a line "." arrives; the lines before it are the reply,
    // so "ok", then "." gives {"ok"}, and a close gives an empty reply.
    for (;;) {
        const ssize_t n = ::read(mFrom, buffer, sizeof buffer);
        // End of file or a read error means the child is gone.
        if (n <= 0) throw std::runtime_error("the other program ended");
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                cur += buffer[i];
                continue;
            }
            // A first line starting "!error " comes from the script's catch-all handler; the text
            // after its 7-character prefix is unescaped into the exception.
            if (cur == ".") {
                // Replies come one at a time: nothing follows the end of one.
                if (!reply.empty() && reply[0].rfind("!error ", 0) == 0) throw std::runtime_error(Unescape(reply[0].substr(7)));
                return reply;
            }
            reply.push_back(cur);
            cur.clear();
        }
    }
}

std::string OtherProgram::Run(const std::string& file, const std::string& sql, bool plain) {
    const auto reply = Call({"run", file, sql, plain ? "plain" : "tx"});
    // The script adds BEGIN IMMEDIATE and COMMIT around the SQL unless plain is set. The first
    // reply line is the outcome, or empty if no line came.
    const std::string result = reply.empty() ? "" : reply[0];
    if (Tracing())
        std::fprintf(stderr, "  other program: %s -> %s\n", sql.size() > 400 ? (sql.substr(0, 400) + "...").c_str() : sql.c_str(),
                     result.c_str());
    return result;
}

std::vector<std::vector<std::string>> OtherProgram::Rows(const std::string& file, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    // Each reply line is one row whose values are SQLite literals (NaN becomes NULL, and
    // infinities become 9e999 or -9e999) joined by tabs.
    for (const std::string& line : Call({"rows", file, sql})) rows.push_back(Split(line));
    return rows;
}

// Closing the script's connection also drops that connection's temporary probe table.
void OtherProgram::Close(const std::string& file) { Call({"close", file}); }

TableNow OtherProgram::Read(const std::string& file, const KeyCase& c, const std::string& where) {
    const auto terms = c.OrderTerms();
    const auto keyFields = c.KeyFields();
    // The two halves of a UNION ALL are built in step, the rows of T and the probe row, with NULL
    // wherever the probe has no value, so both halves have the same columns.
    std::string rows = "SELECT Rid, Tag", probe = "SELECT NULL, NULL";
    for (const std::string& k : keyFields) rows += ", " + k, probe += ", NULL";
    rows += ", S";
    probe += ", NULL";
    // A table without a rowid yields 0 here, so the column count stays fixed.
    rows += c.HasRowid() ? ", _rowid_" : ", 0";
    probe += ", NULL";
    std::string rank;
    // Order term i is named oi, as in the probe table, and the rank orders by these names with
    // each term's collation and direction.
    for (size_t i = 0; i < terms.size(); ++i) {
        const std::string o = "o" + std::to_string(i);
        rows += ", " + terms[i].column + " AS " + o;
        probe += ", " + o;
        rank += std::string(i ? ", " : "") + o + " COLLATE " + terms[i].collation + (terms[i].desc ? " DESC" : "");
    }
    // p is 0 for rows of T and 1 for the probe row, and is used below to tell them apart.
    rows += ", 0 AS p FROM T" + (where.empty() ? "" : " WHERE " + where);
    // With no order terms every rank is 0. Otherwise DENSE_RANK gives ties one rank; for example,
    // sort values 5, 7, 7 with the probe at 7 rank 1, 2, 2 and 2.
    probe += ", 1 FROM temp.probe";
    const std::string sql = "SELECT *, " + (rank.empty() ? std::string("0") : "DENSE_RANK() OVER (ORDER BY " + rank + ")") +
                            " FROM (" + rows + " UNION ALL " + probe + ")";
    TableNow now;
    const size_t nk = keyFields.size(), no = terms.size();
    for (const auto& r : Rows(file, sql)) {
        // The row has 6 fixed columns (Rid, Tag, S, rowid, p and the rank) plus nk key columns and
        // no order columns; with nk=2 and no=1, r[4] is S, r[5] the rowid, r[6] o0, r[7] p and
        // r[8] the rank.
        if (r.size() != 6 + nk + no) throw std::runtime_error("unexpected row from the other program");
        const long rankOf = std::atol(r.back().c_str());
        // The probe row only sets probeRank; when temp.probe is empty no such row arrives and
        // probeRank stays -1.
        if (r[r.size() - 2] == "1") {
            now.probeRank = rankOf;
            continue;
        }
        RowNow row;
        row.tag = r[1].size() >= 2 ? r[1].substr(1, r[1].size() - 2) : r[1];  // a text literal
        row.key.assign(r.begin() + 2, r.begin() + 2 + long(nk));
        row.sort = r[2 + nk];
        // The rowid is kept only where it alone names the row, that is, with no key at all or a
        // NULL literal in the key; otherwise it stays 0.
        const bool nullKey = std::find(row.key.begin(), row.key.end(), "NULL") != row.key.end();
        if (c.kind == Kind::NoKey || nullKey) row.rowid = std::atol(r[3 + nk].c_str());
        row.nullKey = c.kind != Kind::NoKey && nullKey;
        row.order.assign(r.begin() + 4 + long(nk), r.begin() + 4 + long(nk + no));
        row.rank = rankOf;
        now.rows[std::atol(r[0].c_str())] = row;
    }
    return now;
}

// Copies the current order values of row rid into temp.probe, which Read ranks the rows against.
void OtherProgram::Probe(const std::string& file, const KeyCase& c, long rid) {
    std::string cols, into;
    const auto terms = c.OrderTerms();
    for (size_t i = 0; i < terms.size(); ++i) {
        cols += std::string(i ? ", " : "") + terms[i].column;
        into += std::string(i ? ", " : "") + "o" + std::to_string(i);
    }
    // A row that is gone leaves the probe where it was: the walk stands where the row stood.
    const std::string row = " FROM T WHERE Rid = " + std::to_string(rid);
    std::string sql = rid == 0 ? "DELETE FROM temp.probe;" : "DELETE FROM temp.probe WHERE EXISTS (SELECT 1" + row + ");";
    // With no order terms nothing is ever inserted, so Read finds no probe row.
    if (!terms.empty()) sql += "INSERT INTO temp.probe (" + into + ") SELECT " + cols + row + ";";
    // The SQL runs plain, so the script adds no transaction; any outcome but "ok", "busy"
    // included, throws.
    const std::string r = Run(file, sql, true);
    if (r != "ok") throw std::runtime_error("probe: " + r);
}

}  // namespace keys
