// State that belongs to one GUI context: the widgets' animations, the window's repaint signal,
// the textures made in its renderer, a drag in progress. Each kind of value is made on its first
// use in a context and destroyed when that context ends, so nothing of one window (or of one
// test's context) reaches another, even one made later at the same address.
#pragma once

#include <memory>
#include <typeindex>
#include <typeinfo>

#include <imgui.h>

namespace quintavel::ui {

namespace detail {

struct ContextValue {
    virtual ~ContextValue() = default;
};

template <class T>
struct HeldValue final : ContextValue {
    T value{};
};

// The value of that kind the context holds; null when it holds none yet.
ContextValue* find_context_value(ImGuiContext* context, std::type_index kind);
// Hands the value to the context, which destroys it when it ends.
ContextValue& keep_context_value(ImGuiContext* context, std::type_index kind, std::unique_ptr<ContextValue> value);

}  // namespace detail

// The context's value of type T, made (value-initialised) on first use. Only the thread that
// draws with the context may use it, as with everything else of the context.
template <class T>
T& context_value(ImGuiContext* context) {
    detail::ContextValue* found = detail::find_context_value(context, typeid(T));
    if (found == nullptr)
        found = &detail::keep_context_value(context, typeid(T), std::make_unique<detail::HeldValue<T>>());
    return static_cast<detail::HeldValue<T>*>(found)->value;
}

// The same for the current context, which must exist.
template <class T>
T& context_value() {
    return context_value<T>(ImGui::GetCurrentContext());
}

}  // namespace quintavel::ui
