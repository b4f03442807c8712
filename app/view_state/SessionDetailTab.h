#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace nimbra {

// The tabs of a session's detail, in display order; the raw value is also the label key.
enum class SessionDetailTab { overview, body, raw };

inline constexpr std::array<SessionDetailTab, 3> kAllSessionDetailTabs = {
    SessionDetailTab::overview, SessionDetailTab::body, SessionDetailTab::raw};

std::string_view to_string(SessionDetailTab tab);
std::optional<SessionDetailTab> sessionDetailTabFromString(std::string_view rawValue);

}  // namespace nimbra
