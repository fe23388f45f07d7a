#pragma once

#include <utility>

// Assigns a published field of a view model and emits its change signal,
// also when the value did not change (the models' documented contract).
template<typename Owner, typename Field, typename Value>
void publish(Owner *owner, Field &field, Value &&value, void (Owner::*changed)())
{
    field = std::forward<Value>(value);
    Q_EMIT(owner->*changed)();
}
