/*
 * Starts without a listener; tick() is empty and so never touches the null pointer.
 */
#include "gui/model/Model.hpp"

#include "gui/model/ModelListener.hpp"

Model::Model() : modelListener(0) {}

void Model::tick() {}
