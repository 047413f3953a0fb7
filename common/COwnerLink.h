#pragma once
// What a detached thread shares with the object that started it, which may be gone by the
// time the thread is done: a call posted through the link runs later on the object's own
// thread, and only while the object lives.

#include <QMetaObject>

#include <mutex>

template <class T> class COwnerLink {
public:
    explicit COwnerLink(T* owner) : m_owner(owner) {}

    // From the owner's destructor: nothing posted from now on reaches it.
    void Forget()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_owner = nullptr;
    }
    // Queues call(owner) to the owner's thread; false when the owner is gone.
    template <class F> bool Post(F call)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        T* owner = m_owner;
        if (owner == nullptr)
            return false;
        QMetaObject::invokeMethod(owner, [owner, call] { call(owner); }, Qt::QueuedConnection);
        return true;
    }

private:
    std::mutex m_mutex;
    T* m_owner;
};
