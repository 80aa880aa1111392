#pragma once

#include <QString>

#include <exception>
#include <string>

namespace vedurix {

// The one base of this program's own exceptions. The text that is printed and
// reported is the type name, ": " and the message (errorText below).
class VedurixError : public std::exception {
public:
    explicit VedurixError(QString message);

    const QString &message() const noexcept { return message_; }
    // Where the error was raised, as far as the platform can tell; may be empty.
    const QString &stackText() const noexcept { return stack_; }
    const char *what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    QString stack_;
    std::string what_;
};

// The unqualified, demangled name of an exception's dynamic type.
QString errorTypeName(const std::exception &error);
// "TypeName: message" for any exception; "Unknown error" for non-standard ones.
QString errorText(const std::exception_ptr &error);
QString errorText(const std::exception &error);
// The stack captured with the error, when there is one.
QString errorStackText(const std::exception_ptr &error);

// Captures the calling thread's stack as text, one frame a line.
QString captureStackText(int skipFrames = 0);

} // namespace vedurix
