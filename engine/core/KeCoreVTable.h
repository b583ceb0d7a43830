#pragma once

// Root class that gives a counted class its virtual-table pointer before the
// reference count: its only virtual operation is the destructor, so destroying
// through it reaches the most derived class.
class KeCoreVTable
{
public:
    virtual ~KeCoreVTable() {}
};
