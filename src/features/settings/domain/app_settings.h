#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace vedurix {

// The stored settings. Each is kept under "SettingType." and its member name.
enum class SettingType { hprFolder, forwardFolder, autoSync, autoStart, userName, password, darkMode };

// The member name, such as "hprFolder".
QString settingTypeName(SettingType type);
// The identifier in the settings table, such as "SettingType.hprFolder".
QString settingIdentifier(SettingType type);

// A typed setting value. Settings have no value equality: two setting objects
// are equal only when they are the same object, so a freshly loaded record
// never equals the one before it and every load reaches every listener.
class Setting {
public:
    virtual ~Setting() = default;

    virtual SettingType identifier() const = 0;
    // What is stored: always the value's own text, never a masked one.
    virtual QString storedText() const = 0;
    // The text form, as printed.
    virtual QString toString() const { return storedText(); }

protected:
    Setting() = default;
    Setting(const Setting &) = default;
    Setting &operator=(const Setting &) = default;
};

// A text setting; the empty text means that it is not set.
class TextSetting : public Setting {
public:
    QString value;
    QString storedText() const override { return value; }

protected:
    explicit TextSetting(QString text) : value(std::move(text)) {}
};

// A yes/no setting, stored as "true" or "false".
class YesNoSetting : public Setting {
public:
    bool value;
    QString storedText() const override;
    // Exactly "true" reads as yes, any other text as no; no text at all (no
    // row) gives the setting's default.
    void fromString(const std::optional<QString> &text);
    virtual bool defaultValue() const = 0;

protected:
    explicit YesNoSetting(bool on) : value(on) {}
};

class HprFolder final : public TextSetting {
public:
    explicit HprFolder(QString path = {}) : TextSetting(std::move(path)) {}
    SettingType identifier() const override { return SettingType::hprFolder; }
};

class ForwardFolder final : public TextSetting {
public:
    explicit ForwardFolder(QString path = {}) : TextSetting(std::move(path)) {}
    SettingType identifier() const override { return SettingType::forwardFolder; }
};

class UserName final : public TextSetting {
public:
    explicit UserName(QString name = {}) : TextSetting(std::move(name)) {}
    SettingType identifier() const override { return SettingType::userName; }
};

// Stored sealed; printed masked, so a printed settings record never shows it.
class Password final : public TextSetting {
public:
    explicit Password(QString secret = {}) : TextSetting(std::move(secret)) {}
    SettingType identifier() const override { return SettingType::password; }
    QString toString() const override { return value.isEmpty() ? QString() : QStringLiteral("***"); }
};

class AutoSync final : public YesNoSetting {
public:
    explicit AutoSync(bool on = true) : YesNoSetting(on) {}
    SettingType identifier() const override { return SettingType::autoSync; }
    bool defaultValue() const override { return true; }
};

class AutoStart final : public YesNoSetting {
public:
    explicit AutoStart(bool on = true) : YesNoSetting(on) {}
    SettingType identifier() const override { return SettingType::autoStart; }
    bool defaultValue() const override { return true; }
};

// Read and carried, never written: the app is always dark.
class DarkMode final : public YesNoSetting {
public:
    explicit DarkMode(bool on = false) : YesNoSetting(on) {}
    SettingType identifier() const override { return SettingType::darkMode; }
    bool defaultValue() const override { return false; }
};

// The loaded settings, immutable. Compared field by field, and since settings
// compare by identity, two separately loaded records are never equal. The
// hand-off folder is kept apart, by the settings state holder. hprFolder is
// the stored copy of the watched folder, which SelectFolderCubit owns: read it
// only to restore the selection at start.
class AppSettings {
public:
    AppSettings(HprFolder hprFolder, DarkMode darkMode, AutoSync autoSync, UserName userName, Password password,
                AutoStart autoStart);

    const HprFolder &hprFolder() const { return *hprFolder_; }
    const DarkMode &darkMode() const { return *darkMode_; }
    const AutoSync &autoSync() const { return *autoSync_; }
    const UserName &userName() const { return *userName_; }
    const Password &password() const { return *password_; }
    const AutoStart &autoStart() const { return *autoStart_; }

    bool operator==(const AppSettings &) const = default;
    QString toString() const;

private:
    std::shared_ptr<const HprFolder> hprFolder_;
    std::shared_ptr<const DarkMode> darkMode_;
    std::shared_ptr<const AutoSync> autoSync_;
    std::shared_ptr<const UserName> userName_;
    std::shared_ptr<const Password> password_;
    std::shared_ptr<const AutoStart> autoStart_;
};

} // namespace vedurix
