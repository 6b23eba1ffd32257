#pragma once
// The program's version text: the start log line, the self check and the update configuration.
// It lives in common, where the units below lib that also write it can reach it.

#include "common/version.hpp"

namespace corvane::lib {

using common::app_version;

}  // namespace corvane::lib
