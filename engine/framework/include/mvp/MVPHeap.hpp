#pragma once

#include "common/AbstractPartition.hpp"

namespace tw
{

class MVPApplication;

/**
 * The static memory of the model-view-presenter frame: references to the partitions in which the
 * presenter, the screen and the transition are built, and to the application. A concrete heap
 * embeds all of them.
 */
class MVPHeap
{
public:
    MVPHeap(AbstractPartition& pres, AbstractPartition& scr, AbstractPartition& tra, MVPApplication& app)
        : presenterStorage(pres), screenStorage(scr), transitionStorage(tra), frontendApplication(app)
    {
    }

    virtual ~MVPHeap() {}

    AbstractPartition& presenterStorage;
    AbstractPartition& screenStorage;
    AbstractPartition& transitionStorage;
    MVPApplication& frontendApplication;
};

} // namespace tw
