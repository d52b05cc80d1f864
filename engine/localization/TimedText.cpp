#include "localization/TimedText.h"

#include "foundation/text/Symbol.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"

float TimedTextLength(size_t letters) {
    static const Symbol kSecondsPerLetterKey("Timed Text Seconds Per Letter");
    static const Symbol kMinSecondsKey("Timed Text Min Seconds");
    float perLetter = 0.075f;
    float minimum = 1.0f;
    if (PropertySet* prefs = EngineProperties::GetPreferences()) {
        prefs->GetKeyValue(kSecondsPerLetterKey, perLetter);
        prefs->GetKeyValue(kMinSecondsKey, minimum);
    }
    const float t = static_cast<float>(letters) * perLetter;
    return minimum - t >= 0.0f ? minimum : t;
}
