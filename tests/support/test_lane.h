// Lanes of the test services: scripts/test-env starts one PostgreSQL cluster per lane, each with a
// lumbra_prd of its own, and CTest hands each test that runs the program one lane (the resource
// lumbra_prd). Linked as an object into those test programs, it points the process at its lane.
#pragma once

#include <string>

namespace tenvo::test {

// The lane CTest gave this process (CTEST_RESOURCE_GROUP_*), or 0 when CTest gave none.
// Throws std::runtime_error when the variables are not what CTest writes.
int ctest_lane();

// Sets the variables of lane `lane` ($TENVO_ENV_DIR/lane<N>.env) over this process's environment and
// holds the lane (an exclusive lock on $TENVO_ENV_DIR/lane<N>.lock) until the process ends, so that
// tests that were given no lane still take turns. Without TENVO_ENV_DIR it does nothing.
// Throws std::runtime_error when the lane's file is missing or malformed.
void use_lane(int lane);

}  // namespace tenvo::test
