#pragma once

#include "animation/PlaybackController.h"
#include "reflection/Callbacks.h"

// A method of Class bound to an object, called with the controller whose callback list calls it (a
// controller's lists pass the controller itself as the value, not a pointer to a pointer). Two are equal
// when they name the same object and method, so a probe built on the stack finds the one in a list.
template <class Class>
class ControllerCallback : public MethodImplBase<void(PlaybackController*)> {
public:
    using Method = void (Class::*)(PlaybackController*);

    ControllerCallback(Class* object, Method method)
        : MethodImplBase<void(PlaybackController*)>(object, method), mpTarget(object), mMethod(method) {}
    void Call(void* value, const MetaClassDescription*) override {
        Class* target = mpTarget;
        const Method method = mMethod;
        (target->*method)(static_cast<PlaybackController*>(value));
    }
    using MethodImplBase<void(PlaybackController*)>::Call;

    // Adds a new callback to the controller's completed callbacks; false when no function object can be had.
    static bool AddCompleted(PlaybackController* controller, Class* object, Method method) {
        auto* callback = new ControllerCallback(object, method);
        return callback != nullptr && controller->mCompletedCallbacks.AddCallbackBase(callback);
    }
    // Removes the equal callback from the controller's completed callbacks; true when one was there.
    static bool RemoveCompleted(PlaybackController* controller, Class* object, Method method) {
        ControllerCallback probe(object, method);
        return controller->mCompletedCallbacks.RemoveCallbackBase(&probe);
    }

private:
    Class* mpTarget;
    Method mMethod;
};
