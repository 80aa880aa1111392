#include "features/authentication/sign_in_address.h"

#include "build_settings.h"

namespace vedurix {

QString signInAddress(const QString &userName) { return userName + QString::fromUtf8(build::signInEmailDomain); }

} // namespace vedurix
