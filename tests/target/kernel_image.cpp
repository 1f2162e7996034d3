// One kernel scenario as a Cortex-M4F test image: the build names it in TW_KERNEL_SCENARIO.
#include "kernel_port_board.hpp"
#include "kernel_scenarios.hpp"

int main()
{
    kport::startBoard();
    const kscen::Scenario* s = kscen::find(TW_KERNEL_SCENARIO);
    if (s == nullptr)
    {
        kport::note("no scenario %s", TW_KERNEL_SCENARIO);
        kport::finish();
    }
    s->body();
    kport::finish();
}
