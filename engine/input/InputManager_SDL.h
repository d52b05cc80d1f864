#pragma once

#include <cstdint>

// Game controllers and joysticks as input events. Up to four devices are polled once per main-loop pass
// (no SDL events): buttons (and a plain joystick's first hat, as the d-pad) become platform codes of the
// "Xbox" family queued through the platform mapper, the two sticks become "Left/Right stick move" (1024,
// 1025) and the triggers one "Trigger move" (1026) from -1 (left fully pressed) to +1 (right). Analog
// values report only when they moved, so a resting controller queues nothing. Before the first poll the
// controller database "gamecontrollerdb.txt" is handed to SDL when the resource system holds it.
// Main thread only; SDL's joystick subsystem must be initialized.
class InputManager_SDL {
public:
    static constexpr int kMaxDevices = 4;
    static constexpr int kMaxButtons = 32;
    // The controller database is read up to this size; a larger one is cut off there.
    static constexpr uint32_t kMaxMappingBytes = 4u << 20;

    InputManager_SDL();

    // Switches SDL's joystick events off (devices are polled), fills the button map and the axis numbers
    // and stores SDL's device count.
    void Initialize();
    // Hands every line of "gamecontrollerdb.txt" to SDL; nothing when the resource is missing or empty.
    void InitControllerMappings();
    // One poll: opens new devices, closes removed ones, queues what changed.
    void Update();
    bool HasJoystick() const { return mDeviceCount != 0; }
    // Closes every open device and forgets its state; SDL keeps running. The owner calls it before
    // dropping a manager whose SDL outlives it.
    void CloseDevices();
    // Closes the open devices and shuts SDL down.
    void Shutdown();

    // Hands the mapping lines of `text` (the first `size` bytes) to SDL; empty lines are skipped.
    static void AddMappings(const char* text, uint32_t size);
    // The dead-zone corrected stick value for the top 8 bits of an axis (-128 to 127).
    static float StickValue(int raw);

    // Whether the controller database has been loaded (the first Update loads it).
    static inline bool sbMappingsLoaded = false;

private:
    struct DeviceSlot {
        void* mpJoystick = nullptr;    // SDL_Joystick*; null: empty slot
        void* mpController = nullptr;  // SDL_GameController*; null for a plain joystick
        uint32_t mButtons = 0;
        float mLeftStick[2] = {0.0f, 0.0f};
        float mRightStick[2] = {0.0f, 0.0f};
        float mTrigger = 0.0f;
    };

    void CloseSlot(DeviceSlot& slot);

    int32_t mButtonMap[kMaxButtons];
    int32_t mLeftStickAxes[2];
    int32_t mRightStickAxes[2];
    int32_t mStickCodes[2];
    int32_t mTriggerAxes[2];
    float mTriggerWeights[2];
    DeviceSlot mSlots[kMaxDevices];
    int32_t mDeviceCount;
};
