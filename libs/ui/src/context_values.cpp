// The values a GUI context holds for us, in one holder that a shutdown hook of the context owns.
#include "quintavel/ui/context_values.hpp"

#include <imgui_internal.h>

#include <map>
#include <utility>

namespace quintavel::ui::detail {

namespace {

struct ContextValues {
    std::map<std::type_index, std::unique_ptr<ContextValue>> by_kind;
};

// The owner our hook is marked with, to find it among the context's hooks.
ImGuiID hook_owner() {
    static const ImGuiID owner = ImHashStr("quintavel context values");
    return owner;
}

ContextValues* values_of(ImGuiContext* context) {
    for (const ImGuiContextHook& hook : context->Hooks)
        if (hook.Type == ImGuiContextHookType_Shutdown && hook.Owner == hook_owner())
            return static_cast<ContextValues*>(hook.UserData);
    return nullptr;
}

}  // namespace

ContextValue* find_context_value(ImGuiContext* context, std::type_index kind) {
    ContextValues* values = values_of(context);
    if (values == nullptr) return nullptr;
    const auto found = values->by_kind.find(kind);
    return found != values->by_kind.end() ? found->second.get() : nullptr;
}

ContextValue& keep_context_value(ImGuiContext* context, std::type_index kind, std::unique_ptr<ContextValue> value) {
    ContextValues* values = values_of(context);
    if (values == nullptr) {
        auto made = std::make_unique<ContextValues>();
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Owner = hook_owner();
        hook.UserData = made.get();
        hook.Callback = [](ImGuiContext*, ImGuiContextHook* ending) {
            delete static_cast<ContextValues*>(std::exchange(ending->UserData, nullptr));
        };
        ImGui::AddContextHook(context, &hook);
        values = made.release();
    }
    ContextValue& kept = *value;
    values->by_kind.insert_or_assign(kind, std::move(value));
    return kept;
}

}  // namespace quintavel::ui::detail
