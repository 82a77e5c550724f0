#pragma once

// Speech-recognition failures as the user sees them: credentials masked
// first, then the known failure kinds as fixed Chinese sentences.

#include <QString>

#include <exception>

namespace kelto {

// Masks bearer tokens ("Bearer [REDACTED]") and credential assignments
// (api key, token, secret, password, credential, authorization followed by
// ":" or "=" and a value of 8 or more key characters become "<word>=[REDACTED]",
// the word in the case it had). Any text quoting an outside error goes
// through this before it is shown or printed.
QString redactErrorSecrets(const QString& text);

QString safeAsrErrorMessage(const QString& errorText);
// The failure's text form: Failure::toString(), else what().
QString safeAsrErrorMessage(const std::exception& error);
QString errorTextForm(const std::exception& error);

}  // namespace kelto
