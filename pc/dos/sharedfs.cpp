// Whether a directory's file system keeps nodes on several machines apart.
//
// The door's locks are the host's byte-range locks. A local file system, or
// a network one whose client hands locks to the server, carries them to
// every node that shares the files. Some network file systems take locks on
// the client only (each machine then sees only its own nodes' locks), and
// some clients keep what one machine wrote from the others behind caches
// that a lock does not flush. Neither shows in a lock probe on one machine,
// so the file system is looked up in the mount table (mountinfo) and judged
// by its type and its options:
//
// - fuse.sshfs takes every lock in the local kernel only.
// - nfs and nfs4 mounted with local_lock=posix or local_lock=all (or nolock),
//   and cifs or smb3 mounted with nobrl, keep byte-range locks local.
// - fuse.glusterfs shares locks, but its client's caching translators and
//   the FUSE caches of attributes and pages give a node stale bytes and a
//   stale length even under a lock. Its client shows its translator graph
//   and its command line under the mount's root in .meta/; each caching
//   translator there and each cache option not set to off is named.
#include "pc/crt.h"

#include "board/machine.h"
#include "dos/dosfile.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Mount {
    std::string point, type, options;
};

// A mountinfo field with its \ooo escapes (space, tab, newline, backslash)
// turned back into bytes.
std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out += char(std::strtol(digits.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The words of `line`, split at spaces and tabs.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> f;
    for (size_t at = line.find_first_not_of(" \t"); at != std::string::npos;) {
        size_t end = line.find_first_of(" \t", at);
        f.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
    }
    return f;
}

bool under(const std::string& path, const std::string& point) {
    if (point == "/") return true;
    return path.compare(0, point.size(), point) == 0 &&
           (path.size() == point.size() || path[point.size()] == '/');
}

// The mount that holds `path`: the last listed of the longest mount points
// above it (a later mount on the same point hides an earlier one).
bool mount_of(const std::string& mountinfo, const std::string& path, Mount& found) {
    std::string table;
    if (!pc::read_host_file(mountinfo, table)) return false;
    bool any = false;
    for (size_t at = 0; at < table.size();) {
        size_t end = table.find('\n', at);
        if (end == std::string::npos) end = table.size();
        std::vector<std::string> f = words(table.substr(at, end - at));
        at = end + 1;
        // id, parent, device, root, mount point, mount options, optional
        // fields, "-", type, source, the file system's own options.
        size_t dash = 6;
        while (dash < f.size() && f[dash] != "-") ++dash;
        if (dash + 1 >= f.size()) continue;
        Mount m{unescape(f[4]), f[dash + 1], f[5]};
        if (dash + 3 < f.size()) m.options += "," + f[dash + 3];
        if (!under(path, m.point) || (any && m.point.size() < found.point.size())) continue;
        found = m;
        any = true;
    }
    return any;
}

bool has_option(const std::string& options, const std::string& option) {
    std::string list = "," + options + ",";
    return list.find("," + option + ",") != std::string::npos;
}

std::string slurp(const std::string& path) {
    std::string all;
    return pc::read_host_file(path, all) ? all : std::string();
}

// The value of "--NAME=VALUE" or "-o ...NAME=VALUE" on a command line.
bool option_value(const std::string& cmdline, const std::string& name, std::string& value) {
    for (const std::string& lead : {std::string("--"), std::string(","), std::string(" ")}) {
        size_t at = cmdline.find(lead + name + "=");
        if (at == std::string::npos) continue;
        size_t from = at + lead.size() + name.size() + 1;
        size_t end = cmdline.find_first_of(" ,\"", from);
        value = cmdline.substr(from, end == std::string::npos ? std::string::npos : end - from);
        return true;
    }
    return false;
}

std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

// What a GlusterFS mount lacks for nodes on several machines, or empty.
std::string glusterfs_problem(const std::string& root) {
    static const struct {
        const char* type;   // the translator's type in the client's graph
        const char* option; // the volume option that takes it out
    } caching[] = {
        {"performance/write-behind", "performance.write-behind"},
        {"performance/read-ahead", "performance.read-ahead"},
        {"performance/io-cache", "performance.io-cache"},
        {"performance/quick-read", "performance.quick-read"},
        {"performance/md-cache", "performance.stat-prefetch"},
        {"performance/open-behind", "performance.open-behind"},
        {"performance/readdir-ahead", "performance.readdir-ahead"},
        {"performance/nl-cache", "performance.nl-cache"},
    };
    static const struct {
        const char* name;
        bool zero; // a timeout of 0; else the value "yes"
    } mount_options[] = {
        {"direct-io-mode", false},
        {"attribute-timeout", true},
        {"entry-timeout", true},
        {"negative-timeout", true},
    };
    const std::string meta = root + "/.meta";
    const std::string cmdline = slurp(meta + "/cmdline");
    std::vector<std::string> on, missing;
    std::string graph = meta + "/graphs/active";
    std::string volfile = slurp(graph + "/volfile");
    for (const auto& c : caching)
        if (cmdline.empty() ||
            volfile.find(std::string("type ") + c.type + "\n") != std::string::npos)
            on.push_back(c.option);
    for (const auto& o : mount_options) {
        std::string v;
        bool set = option_value(cmdline, o.name, v);
        bool good = o.zero ? set && !v.empty() && v.find_first_not_of("0.") == std::string::npos
                           : set && (v == "yes" || v == "enable" || v == "on" || v == "true");
        if (!good) missing.push_back(std::string(o.name) + (o.zero ? "=0" : "=yes"));
    }
    if (on.empty() && missing.empty()) return "";
    std::string why = "fuse.glusterfs, whose caches hide one machine's writes from another:";
    if (!on.empty()) why += " set " + listed(on) + " off on the volume";
    if (!on.empty() && !missing.empty()) why += " and";
    if (!missing.empty()) why += " mount it with " + listed(missing);
    return why;
}

} // namespace

namespace pc {

std::string file_system_of(const std::string& path) {
    char resolved[PATH_MAX];
    Mount m;
    if (!::realpath(path.c_str(), resolved) || !mount_of(machine().config().mountinfo, resolved, m))
        return "";
    return m.type;
}

} // namespace pc

namespace dos {

std::string shared_fs_problem(const char* dir) {
    char resolved[PATH_MAX];
    std::string host = host_path(dir);
    if (!::realpath(host.c_str(), resolved)) return "";
    Mount m;
    if (!mount_of(pc::machine().config().mountinfo, resolved, m)) return "";
    const std::string local_locks = ", which does not share locks between machines";
    if (m.type == "fuse.sshfs") return m.type + local_locks;
    if (m.type == "nfs" || m.type == "nfs4") {
        for (const char* o : {"local_lock=posix", "local_lock=all", "nolock"})
            if (has_option(m.options, o)) return m.type + " mounted with " + o + local_locks;
    }
    if ((m.type == "cifs" || m.type == "smb3") && has_option(m.options, "nobrl"))
        return m.type + " mounted with nobrl" + local_locks;
    if (m.type == "fuse.glusterfs") return glusterfs_problem(m.point);
    return "";
}

} // namespace dos
