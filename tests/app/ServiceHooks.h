#pragma once
// What the service library has registered, asked from a file of its own:
// the service's snapshot taker and the View's hook share a type name.
namespace testing_app {
bool serviceSnapshotTakerRegistered();
}
