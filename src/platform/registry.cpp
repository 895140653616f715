/*
 * Keeps named values in QSettings files, one organisation and application pair per key path. The
 * constructor splits the path, falling back on the program names, so those must be set before a
 * key that names no organisation is built. Reads go through QVariant and give nullopt when the
 * stored type does not fit. Writes are dropped unless the scope is the user's, and Sync pushes
 * them out and reports the store's status.
 */
#include "platform/registry.h"

#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "platform/program_names.h"

namespace {

// "software\Org\App" (either separator) gives ("Org", "App"); a shorter path keeps what it has.
std::pair<QString, QString> OrgAndApp(std::string_view keyPath)
{
    QString path = QString::fromUtf8(keyPath.data(), qsizetype(keyPath.size()));
    path.replace('\\', '/');
    QStringList parts = path.split('/', Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.front().compare("software", Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    // "software\Org\App\Sub" gives ("Org", "App-Sub"), "software\Org" gives ("Org", "Settings"),
    // and an empty path the program's organisation with "Settings".
    const QString org = parts.value(0, QString::fromStdString(platform::ProgramNames().organisation));
    const QString app = parts.size() > 1 ? parts.mid(1).join('-') : QString("Settings");
    return {org, app};
}

QString Key(std::string_view name) { return QString::fromUtf8(name.data(), qsizetype(name.size())); }

}  // namespace

RegKey::RegKey(RegScope scope, std::string_view keyPath) : scope_(scope)
{
    const auto [org, app] = OrgAndApp(keyPath);
    settings_ = std::make_unique<QSettings>(QSettings::NativeFormat,
                                            scope == RegScope::System ? QSettings::SystemScope
                                                                      : QSettings::UserScope,
                                            org, app);
    // With fallbacks on, a user key would also answer with system-wide values, and Has could not
    // tell whether the user set one.
    settings_->setFallbacksEnabled(false);
}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the
// complete type to delete it.
RegKey::~RegKey() = default;

bool RegKey::Opens() const { return QFileInfo::exists(settings_->fileName()); }

bool RegKey::Has(std::string_view name) const { return settings_->contains(Key(name)); }

std::optional<QByteArray> RegKey::Binary(std::string_view name) const
{
    const QVariant value = settings_->value(Key(name));
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

std::optional<QByteArray> RegKey::BinaryOfSize(std::string_view name, int size) const
{
    auto bytes = Binary(name);
    if (!bytes || bytes->size() != size)
        return std::nullopt;
    return bytes;
}

std::optional<std::string> RegKey::String(std::string_view name) const
{
    const QVariant value = settings_->value(Key(name));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString().toStdString();
}

std::optional<int32_t> RegKey::Dword(std::string_view name) const
{
    const QVariant value = settings_->value(Key(name));
    bool ok = false;
    // A number read back from a text settings file arrives as a string, so conversion decides here
    // rather than the type: "12" gives 12, "abc" nullopt. Byte arrays are refused below, since
    // their digits would convert too.
    const qlonglong number = value.toLongLong(&ok);
    if (!ok || value.typeId() == QMetaType::QByteArray)
        return std::nullopt;
    // Keeps the low 32 bits, so a stored 4294967295 comes back as -1.
    return int32_t(number);
}

void RegKey::SetBinary(std::string_view name, const QByteArray& bytes)
{
    if (scope_ == RegScope::User)
        settings_->setValue(Key(name), bytes);
}

void RegKey::SetBinary(std::string_view name, const void* bytes, int size)
{
    // QByteArray copies the bytes, so the caller's buffer may go afterwards. A negative size would
    // make it read up to a terminating zero.
    SetBinary(name, QByteArray(static_cast<const char*>(bytes), size));
}

void RegKey::SetString(std::string_view name, std::string_view utf8)
{
    if (scope_ == RegScope::User)
        settings_->setValue(Key(name), QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

void RegKey::SetDword(std::string_view name, int32_t value)
{
    if (scope_ == RegScope::User)
        settings_->setValue(Key(name), int(value));
}

void RegKey::Remove(std::string_view name)
{
    // QSettings also removes the keys grouped below the name, and an empty name clears them all.
    if (scope_ == RegScope::User)
        settings_->remove(Key(name));
}

bool RegKey::Sync()
{
    // Also picks up what other processes have written to the file meanwhile.
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}
