// The one compiled step of each class of the module (binding/compiled_steps.h).
#include "binding/compiled_step_table.h"
#include "modules/_tavrel/class_list.h"

template struct tavrel::CompiledSteps<tavrel::TavrelClasses>;
