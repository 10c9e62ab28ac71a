// The host's persistent registry file (JSON), written through a temporary
// file and a rename.
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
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

}  // namespace

bool Registry::Load(const std::string& path, std::string* error) {
    entries.clear();
    std::string bytes, reason;
    int code = 0;
    if (!ReadRegularFile(path, kHostFileMaxBytes, &bytes, &reason, &code)) {
        if (code == ENOENT) return true;
        *error = "cannot read registry '" + path + "': " + reason;
        return false;
    }
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = "registry '" + path + "' is not a registry file";
        return false;
    }
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        Descriptor d;
        std::string derr;
        const std::string text = QJsonDocument(it.value().toArray()).toJson().toStdString();
        if (!it.value().isArray() || !Descriptor::FromJson(text, &d, &derr)) {
            *error = "registry '" + path + "': entry '" + it.key().toStdString() + "': " + derr;
            return false;
        }
        entries[it.key().toStdString()] = Entry{std::move(d), true};
    }
    return true;
}

bool Registry::Save(const std::string& path, std::string* error) const {
    StagedFile file;
    return Stage(path, &file, error) && file.Commit(error);
}

bool Registry::Stage(const std::string& path, StagedFile* file, std::string* error) const {
    QJsonObject root;
    for (const auto& kv : entries) {
        if (!kv.second.persistent) continue;
        root[QString::fromStdString(kv.first)] =
            QJsonDocument::fromJson(QByteArray::fromStdString(kv.second.descriptor.ToJson())).array();
    }
    if (!MakeParentFolders(path)) {
        *error = "cannot create the folder of registry '" + path + "': " + std::strerror(errno);
        return false;
    }
    return file->Write(path, QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString(), error);
}

}  // namespace fh
