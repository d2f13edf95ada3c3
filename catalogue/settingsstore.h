#pragma once

#include <QString>

#include <stdexcept>

namespace zj8 {

// The single path to every station setting: operation "ler" reads `name`, returning
// `value` when nothing is stored; any other operation writes `value` and returns "OK".
// Each call opens the store, does one read or write and closes it again.
// Passwords ("pass1".."pass3" and names ending in "_senha", in any case) live in the
// system's credential store, never in the settings file, and are answered from memory
// (SecretStore): a password not read yet, or one the store could not give, reads as
// `value`; a write is stored later and reports through SecretStore. Never waits for the
// credential store.
QString leGravaRegistro(const QString& operation, const QString& name,
                        const QString& value = QString());

// A write that could not be stored.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A setting text that a strict switch reader cannot read.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reader conversions of setting texts.
// A whole number, else `fallback` (empty and other texts alike).
int settingNumber(const QString& text, int fallback = 0);
// "0" off, other whole numbers on, "true"/"false" in any case; anything else throws
// ConversionError.
bool settingSwitchStrict(const QString& text);
// As the strict switch, but a text that is no switch reads as off.
bool settingSwitch(const QString& text);

// Whether `name` is kept in the credential store rather than the settings file.
bool isSecretSetting(const QString& name);

} // namespace zj8
