/*
 * Turns exceptions into text for printing and reporting. A VedurixError records its message and
 * stack at construction, since the raising frames are already unwound when something catches it.
 * The exception_ptr overloads rethrow what they hold to learn its type, then read the text or the
 * recorded stack. The form of the stack depends on the platform: symbols with glibc, module and
 * offset on Windows, empty elsewhere.
 */
#include "common/errors.h"

#include <QStringList>

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#if defined(__GLIBC__)
#include <execinfo.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace vedurix {

// Skips one frame, for this constructor, so the text starts at its caller. what_ is built from the
// member message_, since the parameter has been moved from by then; it holds the bytes so that the
// pointer from what() lives as long as the exception.
VedurixError::VedurixError(QString message)
    : message_(std::move(message)), stack_(captureStackText(1)), what_(message_.toStdString()) {}

QString errorTypeName(const std::exception &error) {
    const char *mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                      std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    // Drop namespaces but keep template arguments intact.
    const int templateStart = name.indexOf(QLatin1Char('<'));
    // Searches back from the first '<', so a scope inside the arguments is not taken for the
    // type's own: a::Box<b::Item> becomes Box<b::Item>.
    const int lastScope = name.lastIndexOf(QLatin1String("::"), templateStart < 0 ? -1 : templateStart);
    if (lastScope >= 0)
        name = name.mid(lastScope + 2);
    return name;
}

QString errorText(const std::exception &error) {
    if (const auto *own = dynamic_cast<const VedurixError *>(&error))
        return errorTypeName(error) + QStringLiteral(": ") + own->message();
    return errorTypeName(error) + QStringLiteral(": ") + QString::fromUtf8(error.what());
}

QString errorText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString errorStackText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const VedurixError &e) {
        return e.stackText();
    } catch (...) {
        return {};
    }
}

QString captureStackText(int skipFrames) {
#if defined(__GLIBC__)
    void *frames[48];
    const int count = backtrace(frames, 48);
    // The strings lie inside the one block that backtrace_symbols allocates, so only the outer
    // pointer is freed.
    std::unique_ptr<char *, void (*)(void *)> symbols(backtrace_symbols(frames, count), std::free);
    if (!symbols)
        return {};
    QStringList lines;
    // Frame 0 is this function. With skipFrames 1 the loop starts at frame 2, which is printed as
    // #0.
    for (int i = 1 + skipFrames; i < count; ++i)
        lines << QStringLiteral("#%1 %2").arg(i - 1 - skipFrames).arg(QString::fromLocal8Bit(symbols.get()[i]));
    return lines.join(QLatin1Char('\n'));
#elif defined(_WIN32)
    // Module and offset per frame: enough to resolve with the build's symbols.
    void *frames[48];
    const USHORT count = RtlCaptureStackBackTrace(DWORD(1 + skipFrames), 48, frames, nullptr);
    QStringList lines;
    for (USHORT i = 0; i < count; ++i) {
        HMODULE module = nullptr;
        wchar_t name[MAX_PATH] = {};
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCWSTR>(frames[i]), &module) &&
            GetModuleFileNameW(module, name, MAX_PATH)) {
            const QString file = QString::fromWCharArray(name).section(QLatin1Char('\\'), -1);
            lines << QStringLiteral("#%1 %2+0x%3")
                         .arg(i)
                         .arg(file)
                         .arg(quintptr(frames[i]) - quintptr(module), 0, 16);
        } else {
            lines << QStringLiteral("#%1 0x%2").arg(i).arg(quintptr(frames[i]), 0, 16);
        }
    }
    return lines.join(QLatin1Char('\n'));
#else
    (void)skipFrames;
    return {};
#endif
}

} // namespace vedurix
