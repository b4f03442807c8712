#pragma once

namespace nimbra {

// The two legal documents the window can show (the settings page opens them; the first start
// asks for consent to them).
enum class NimbraLegalDocument { privacyPolicy, termsOfService };

}  // namespace nimbra
