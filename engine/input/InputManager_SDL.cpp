#include "input/InputManager_SDL.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "input/InputMapper.h"
#include "input/InputServices.h"
#include "input/PlatformInputMapper.h"
#include "reflection/Console.h"
#include "resource/address/ResourceAddress.h"
#include "resource/ResourceConcreteLocation.h"
#include "stream/DataStream.h"

namespace {

constexpr float kDeadZone = 0.27466658f;  // 9000 / 32767
constexpr float kStickScale = 0.010770909f;  // (1/128) / (1 - dead zone)
constexpr float kStickOffset = 0.3786763f;  // dead zone / (1 - dead zone)
constexpr float kTriggerScale = 0.003921569f;  // 1 / 255
constexpr int kLastControllerButton = 14;

constexpr int kStickMoveLeft = 1024;
constexpr int kStickMoveRight = 1025;
constexpr int kTriggerMove = 1026;

SDL_Joystick* Joystick(void* p) { return static_cast<SDL_Joystick*>(p); }
SDL_GameController* Controller(void* p) { return static_cast<SDL_GameController*>(p); }

// Cursor 0's position relative to the window; (0, 0) without a cursor.
Vector2 CursorRelativePosition() {
    InputSceneInterface* scene = InputSceneInterface::Get();
    int x = 0;
    int y = 0;
    if (scene == nullptr || !scene->GetCursorPosition(0, x, y)) return Vector2(0.0f, 0.0f);
    InputWindowInterface* window = InputWindowInterface::Get();
    return window != nullptr ? window->ScreenAbsoluteToRelative(Vector2I(x, y)) : Vector2(0.0f, 0.0f);
}

}  // namespace

InputManager_SDL::InputManager_SDL()
    : mButtonMap{},
      mLeftStickAxes{0, 0},
      mRightStickAxes{0, 0},
      mStickCodes{0, 0},
      mTriggerAxes{0, 0},
      mTriggerWeights{0.0f, 0.0f},
      mDeviceCount(0) {}

void InputManager_SDL::Initialize() {
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_GameControllerEventState(SDL_IGNORE);
    std::fill(std::begin(mButtonMap), std::end(mButtonMap), -1);
    const int32_t table[] = {0x1100, 0x1101, 0x1102, 0x1103, 0x1109, -1,     0x1108, 0x110A,
                             0x110B, 0x1104, 0x1105, 0x110E, 0x110F, 0x110C, 0x110D};
    std::copy(std::begin(table), std::end(table), mButtonMap);
    mLeftStickAxes[0] = 0;
    mLeftStickAxes[1] = 1;
    mRightStickAxes[0] = 2;
    mRightStickAxes[1] = 3;
    mStickCodes[0] = kStickMoveLeft;
    mStickCodes[1] = kStickMoveRight;
    mTriggerAxes[0] = 4;
    mTriggerAxes[1] = 5;
    mTriggerWeights[0] = -1.0f;
    mTriggerWeights[1] = 1.0f;
    mDeviceCount = SDL_NumJoysticks();
}

void InputManager_SDL::AddMappings(const char* text, uint32_t size) {
    uint32_t start = 0;
    while (start < size) {
        uint32_t end = start;
        while (end < size && text[end] != '\n') ++end;
        if (end > start) {
            const std::string line(text + start, end - start);
            SDL_GameControllerAddMapping(line.c_str());
        }
        start = end + 1;
    }
}

void InputManager_SDL::InitControllerMappings() {
    const ResourceAddress address("gamecontrollerdb.txt");
    const ResourceAddress resolved = address.CreateResolvedAddress();
    const ResourceAddress* locationAddress = resolved.GetLocationAddress();
    if (locationAddress == nullptr) return;
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindLocationByResourceAddress(*locationAddress);
    if (!location) return;
    Ptr<DataStream> stream = location->Open(address.GetResource(), eResourceAccess_Read, eResourceOpen_Existing);
    if (!stream) return;
    const uint64_t size = stream->GetSize();
    if (size == 0) return;
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(size, kMaxMappingBytes));
    std::vector<char> buffer(wanted + 1u, '\0');
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = wanted;
    op.mPosition = 0;
    if (!stream->Read(op)) return;
    // Only the bytes that arrived reach SDL, whatever the stream said its size was.
    AddMappings(buffer.data(), std::min(op.mProcessedBytes, wanted));
}

float InputManager_SDL::StickValue(int raw) {
    const float value = static_cast<float>(raw);
    if (value / 128.0f > kDeadZone) return value * kStickScale - kStickOffset;
    if (value / 128.0f >= -kDeadZone) return 0.0f;
    return value * kStickScale + kStickOffset;
}

void InputManager_SDL::CloseSlot(DeviceSlot& slot) {
    if (slot.mpController != nullptr)
        SDL_GameControllerClose(Controller(slot.mpController));
    else if (slot.mpJoystick != nullptr)
        SDL_JoystickClose(Joystick(slot.mpJoystick));
    slot.mpController = nullptr;
    slot.mpJoystick = nullptr;
}

void InputManager_SDL::Update() {
    if (!sbMappingsLoaded) {
        InitControllerMappings();
        sbMappingsLoaded = true;
    }
    const Vector2 cursor = CursorRelativePosition();
    InputWindowInterface* window = InputWindowInterface::Get();
    Agent* agent = window != nullptr ? window->GetAgentAtCursorPos(0, true) : nullptr;

    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
    mDeviceCount = std::min(SDL_NumJoysticks(), kMaxDevices);

    for (int i = 0; i < kMaxDevices; ++i) {
        DeviceSlot& slot = mSlots[i];
        if (slot.mpJoystick != nullptr && !SDL_JoystickGetAttached(Joystick(slot.mpJoystick))) {
            SDL_Log("Removed Joystick %s\n", SDL_JoystickName(Joystick(slot.mpJoystick)));
            CloseSlot(slot);
        }
        if (slot.mpJoystick == nullptr && i < mDeviceCount) {
            SDL_GameController* controller = SDL_GameControllerOpen(i);
            if (controller != nullptr) {
                slot.mpController = controller;
                slot.mpJoystick = SDL_GameControllerGetJoystick(controller);
                SDL_Log("Found GameController %s\n", SDL_JoystickNameForIndex(i));
            } else {
                slot.mpJoystick = SDL_JoystickOpen(i);
                SDL_Log("Found Joystick %s\n", SDL_JoystickNameForIndex(i));
            }
        }
    }

    for (int j = 0; j < mDeviceCount; ++j) {
        DeviceSlot& slot = mSlots[j];
        SDL_Joystick* joystick = Joystick(slot.mpJoystick);
        if (joystick == nullptr) continue;
        SDL_GameController* controller = Controller(slot.mpController);

        uint32_t buttons = 0;
        const int count = std::min(SDL_JoystickNumButtons(joystick), kMaxButtons);
        for (int k = 0; k < count; ++k) {
            int state = 0;
            if (controller != nullptr) {
                if (k <= kLastControllerButton)
                    state = SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(k));
            } else {
                state = SDL_JoystickGetButton(joystick, k);
            }
            if (state == 1) buttons |= 1u << k;
        }

        const int axes = SDL_JoystickNumAxes(joystick);
        auto readAxis = [&](int axis) -> int {
            return controller != nullptr ? SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(axis))
                                         : SDL_JoystickGetAxis(joystick, axis);
        };
        const int32_t* stickAxes[2] = {mLeftStickAxes, mRightStickAxes};
        float* lastStick[2] = {slot.mLeftStick, slot.mRightStick};
        for (int s = 0; s < 2; ++s) {
            if (stickAxes[s][0] >= axes || stickAxes[s][1] >= axes) continue;
            const int rx = readAxis(stickAxes[s][0]) >> 8;
            const int ry = readAxis(stickAxes[s][1]) >> 8;
            const float x = StickValue(rx);
            const float y = StickValue(-ry);
            const float dx = x - lastStick[s][0];
            const float dy = y - lastStick[s][1];
            if (dx * dx + dy * dy >= 1e-6f) {
                InputMapper::QueueEvent(mStickCodes[s], InputMapper::eEventPress, x, y, agent, j);
                lastStick[s][0] = x;
                lastStick[s][1] = y;
            }
        }

        if (controller == nullptr && SDL_JoystickNumHats(joystick) > 0) {
            const Uint8 hat = SDL_JoystickGetHat(joystick, 0);
            if (hat & SDL_HAT_UP) buttons |= 1u << 11;
            if (hat & SDL_HAT_RIGHT) buttons |= 1u << 14;
            if (hat & SDL_HAT_DOWN) buttons |= 1u << 12;
            if (hat & SDL_HAT_LEFT) buttons |= 1u << 13;
        }

        float trigger = 0.0f;
        for (int t = 0; t < 2; ++t) {
            if (mTriggerAxes[t] >= axes) continue;
            const int value = readAxis(mTriggerAxes[t]);
            const int level = controller != nullptr ? (value >> 7) : ((value + 32768) >> 8);
            trigger += mTriggerWeights[t] * kTriggerScale * static_cast<float>(level);
        }
        if (trigger < slot.mTrigger - 1e-6f || trigger > slot.mTrigger + 1e-6f) {
            InputMapper::QueueEvent(kTriggerMove, InputMapper::eEventPress, trigger, 0.0f, nullptr, j);
            slot.mTrigger = trigger;
        }

        if (count > 0) {
            for (int k = 0; k < count; ++k) {
                const uint32_t bit = 1u << k;
                if (((buttons ^ slot.mButtons) & bit) == 0) continue;
                const bool pressed = (buttons & bit) != 0;
                const int32_t code = mButtonMap[k];
                if (code < 0) {
                    if (pressed) Console_Printf("Unmapped SDL Button code %d\n", k);
                    continue;
                }
                PlatformInputMapper::QueueEvent(code, pressed ? InputMapper::eEventPress : InputMapper::eEventRelease,
                                                cursor.x, cursor.y, agent, j, nullptr);
            }
        }
        slot.mButtons = buttons;
    }
}

void InputManager_SDL::CloseDevices() {
    // Every slot: one opened while more devices were attached may lie above the current count.
    for (DeviceSlot& slot : mSlots) {
        CloseSlot(slot);
        slot = DeviceSlot();
    }
}

void InputManager_SDL::Shutdown() {
    CloseDevices();
    SDL_Quit();
}
