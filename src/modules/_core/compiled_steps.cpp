// The one compiled step of each class this module runs (binding/compiled_steps.h).
#include "binding/compiled_step_table.h"
#include "modules/_core/class_list.h"

template struct tavrel::CompiledSteps<tavrel::SteppedClasses>;
