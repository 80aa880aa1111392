#include "platform/startup_registration.h"

#include <algorithm>

namespace vedurix {

std::string withBackslashes(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string windowsStartupCommand(const StartupEntry &entry) {
    std::string command = '"' + withBackslashes(entry.programPath) + '"';
    for (const std::string &argument : entry.arguments)
        command += ' ' + argument;
    return command;
}

} // namespace vedurix
