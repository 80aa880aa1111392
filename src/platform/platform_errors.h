#pragma once

#include "common/errors.h"

namespace vedurix {

class FolderWatchError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

} // namespace vedurix
