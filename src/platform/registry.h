// Settings store standing in for the Windows registry.
//
// A key path such as "software\Org\App" names an organisation and an application;
// the system scope stands for the machine-wide hive (read only here), the user scope for the
// per-user hive (read and written, without falling back to the system values).
#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QSettings;

enum class RegScope { System, User };

class RegKey {
public:
    RegKey(RegScope scope, std::string_view keyPath);
    ~RegKey();
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // The scope's settings file exists (the key "opens").
    bool Opens() const;

    // A value of another type counts as absent.
    std::optional<QByteArray> Binary(std::string_view name) const;
    // A binary block accepted only at exactly `size` bytes.
    std::optional<QByteArray> BinaryOfSize(std::string_view name, int size) const;
    std::optional<std::string> String(std::string_view name) const;
    std::optional<int32_t> Dword(std::string_view name) const;
    bool Has(std::string_view name) const;

    // Writes go to the user scope only; the system scope ignores them.
    void SetBinary(std::string_view name, const QByteArray& bytes);
    void SetBinary(std::string_view name, const void* bytes, int size);
    void SetString(std::string_view name, std::string_view utf8);
    void SetDword(std::string_view name, int32_t value);
    void Remove(std::string_view name);
    // Flushes the writes; false when they could not be stored.
    bool Sync();

private:
    RegScope scope_;
    std::unique_ptr<QSettings> settings_;
};
