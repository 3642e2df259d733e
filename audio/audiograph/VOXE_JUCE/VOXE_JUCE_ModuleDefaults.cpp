#include "audio/audiograph/VOXE/VOXE_Module.h"

// The module notifications that nothing in the engine itself needs; the module
// kinds built on the framework (plugin and piano-roll modules) override them.
namespace VOXE
{

void Module::pinChanged (Pin*) {}
void Module::moduleAboutToBeAddedToGraph() {}
void Module::postGraphLoad() {}

} // namespace VOXE
