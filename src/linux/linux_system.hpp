// What every Linux host says of the system in its diagnosis report: the kernel, the machine,
// the session and the Cairo in use.
#pragma once

#include "app/diagnosis.hpp"

namespace glim {

void describe_linux_system(DiagnosisReport& report);

}  // namespace glim
