#pragma once

/**
    An intrusive reference count. A new object is owned by nobody until its first
    retain; the release that brings the count to 0 (or below) deletes it.

    Not atomic: graph objects are retained and released on the message thread only.
*/
class RefCountedObject
{
public:
    RefCountedObject() = default;
    virtual ~RefCountedObject() = default;

    RefCountedObject (const RefCountedObject&) = delete;
    RefCountedObject& operator= (const RefCountedObject&) = delete;

    virtual void retain()                       { ++referenceCount; }

    virtual void release()
    {
        if (--referenceCount <= 0)
            delete this;
    }

    int getReferenceCount() const noexcept      { return referenceCount; }

private:
    int referenceCount = 0;
};
