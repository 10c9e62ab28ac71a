// The host's persistent registry file (JSON), written through a temporary
// file and a rename. Every plug-in the host runs keeps its entry there: an
// entry the descriptor reader cannot read is skipped and written back as it
// was, and so is every entry whose values no plug-in changed.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "filterhost/Host.h"
#include "filterhost/Staging.h"
#include "platform/Files.h"

namespace fh {

namespace {

bool MakeParentFolders(const std::string& path) {
    for (size_t pos = 1; (pos = path.find('/', pos)) != std::string::npos; ++pos) {
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The file a registry path names: the path, or where the symbolic link it
// is leads (link after link), so that the registry is written through the
// link and the link stays. A link is followed only when it belongs to the
// user running the host (or to the administrator): one that another user
// placed, in a shared folder for instance, could point at any file of
// ours. A missing file is named as well (it is made there), when its folder
// exists. False with the reason.
bool RegistryFile(const std::string& path, std::string* file, std::string* error) {
    std::string at = path;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            const int e = errno;
            if (e != ENOENT) {
                *error = "cannot read registry '" + path + "': '" + at + "': " + std::strerror(e);
                return false;
            }
            // Missing: the registry itself (its folders are made), or the
            // file a link leads to, made in the folder the link names.
            struct stat folder {};
            if (at != path && (::stat(FolderOf(at).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))) {
                *error = "registry '" + path + "' is a link to '" + at + "', whose folder does not exist";
                return false;
            }
            *file = at;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            *file = at;
            return true;
        }
        if (st.st_uid != ::geteuid() && st.st_uid != 0) {
            *error = "registry '" + path + "': the link '" + at + "' belongs to another user and is not followed";
            return false;
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
        if (n <= 0) {
            *error = "cannot read registry '" + path + "': the link '" + at + "': " + std::strerror(errno);
            return false;
        }
        target[n] = '\0';
        at = target[0] == '/' ? std::string(target) : FolderOf(at) + "/" + target;
    }
    *error = "cannot read registry '" + path + "': " + std::strerror(ELOOP);
    return false;
}

// The members of the JSON object the text is, as they stand in it: each
// key's text (with its quotes) and its value's. The text has been parsed
// as an object already; false when it is not laid out as one after all.
bool ObjectMembers(const std::string& t, std::vector<std::pair<std::string, std::string>>* members) {
    size_t i = 0;
    auto space = [&] {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    };
    auto skipString = [&] {  // at the opening quote
        for (++i; i < t.size(); ++i) {
            if (t[i] == '\\') ++i;
            else if (t[i] == '"') return ++i, true;
        }
        return false;
    };
    auto skipValue = [&] {
        if (i >= t.size()) return false;
        if (t[i] == '"') return skipString();
        if (t[i] == '{' || t[i] == '[') {
            int depth = 0;
            while (i < t.size()) {
                const char c = t[i];
                if (c == '"') {
                    if (!skipString()) return false;
                    continue;
                }
                if (c == '{' || c == '[') ++depth;
                if (c == '}' || c == ']') --depth;
                ++i;
                if (depth == 0) return true;
            }
            return false;
        }
        const size_t start = i;
        while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && t[i] != ' ' && t[i] != '\t' &&
               t[i] != '\n' && t[i] != '\r')
            ++i;
        return i > start;
    };
    space();
    if (i >= t.size() || t[i] != '{') return false;
    ++i;
    for (;;) {
        space();
        if (i < t.size() && t[i] == '}') return true;
        if (i >= t.size() || t[i] != '"') return false;
        const size_t keyStart = i;
        if (!skipString()) return false;
        const std::string key = t.substr(keyStart, i - keyStart);
        space();
        if (i >= t.size() || t[i] != ':') return false;
        ++i;
        space();
        const size_t valueStart = i;
        if (!skipValue()) return false;
        members->emplace_back(key, t.substr(valueStart, i - valueStart));
        space();
        if (i < t.size() && t[i] == ',') {
            ++i;
            continue;
        }
        return i < t.size() && t[i] == '}';
    }
}

// A key's text as JSON writes it (quoted, escaped).
std::string KeyText(const std::string& key) {
    const std::string array = QJsonDocument(QJsonArray{QString::fromStdString(key)}).toJson(QJsonDocument::Compact).toStdString();
    return array.substr(1, array.size() - 2);
}

// A key's text in the file, read as JSON.
std::string KeyOf(const std::string& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString("[" + text + "]"));
    return doc.array().at(0).toString().toStdString();
}

// A descriptor's JSON, indented as a member of the file's object.
std::string MemberValue(const Descriptor& d) {
    const std::string text = d.ToJson();
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\n' && i + 1 < text.size()) out += "    ";
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

bool Registry::Load(const std::string& path, std::string* error) {
    entries.clear();
    asRead.clear();
    unread.clear();
    file.clear();
    if (!RegistryFile(path, &file, error)) return false;
    std::string bytes, reason;
    int code = 0;
    if (!ReadRegularFile(file, kHostFileMaxBytes, &bytes, &reason, &code)) {
        if (code == ENOENT) return true;
        *error = "cannot read registry '" + path + "': " + reason;
        return false;
    }
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &perr);
    std::vector<std::pair<std::string, std::string>> members;
    if (perr.error != QJsonParseError::NoError || !doc.isObject() || !ObjectMembers(bytes, &members)) {
        *error = "registry '" + path + "' is not a registry file";
        return false;
    }
    // A key given twice counts as JSON readers take it: the last one.
    std::map<std::string, std::string> raw;
    for (const auto& [keyText, value] : members) raw[KeyOf(keyText)] = value;
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const std::string key = it.key().toStdString();
        const std::string text = raw.count(key) ? raw[key] : std::string();
        Descriptor d;
        std::string derr;
        if (!it.value().isArray()) {
            unread[key] = Unread{text, "not a list of keyed values"};
            continue;
        }
        if (!Descriptor::FromJson(QJsonDocument(it.value().toArray()).toJson().toStdString(), &d, &derr)) {
            unread[key] = Unread{text, derr};
            continue;
        }
        entries[key] = Entry{std::move(d), true};
        if (!text.empty()) asRead[key] = text;
    }
    return true;
}

bool Registry::Save(const std::string& path, std::string* error) const {
    StagedFile file;
    return Stage(path, &file, error) && file.Commit(error);
}

bool Registry::Stage(const std::string& path, StagedFile* file, std::string* error) const {
    // The entries in the order of their keys: those whose values are still
    // the ones read, and those not read, as the file held them; the others
    // written anew.
    std::map<std::string, std::string> members;
    for (const auto& [key, entry] : entries) {
        if (!entry.persistent) continue;
        const auto read = asRead.find(key);
        Descriptor before;
        std::string ignored;
        const bool unchanged = read != asRead.end() && Descriptor::FromJson(read->second, &before, &ignored) &&
                               before == entry.descriptor;
        members[key] = unchanged ? read->second : MemberValue(entry.descriptor);
    }
    for (const auto& [key, entry] : unread)
        if (!entries.count(key) && !entry.json.empty()) members[key] = entry.json;
    std::string text = "{\n";
    for (auto it = members.begin(); it != members.end(); ++it)
        text += "    " + KeyText(it->first) + ": " + it->second + (std::next(it) == members.end() ? "\n" : ",\n");
    text += "}\n";
    if (!MakeParentFolders(path)) {
        *error = "cannot create the folder of registry '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::string target;
    if (!RegistryFile(path, &target, error)) return false;
    return file->Write(target, text, error);
}

}  // namespace fh
