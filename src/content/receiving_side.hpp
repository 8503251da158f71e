// The site a comment or attachment copy is written to, shared by every copy step.
#pragma once

namespace quorvex::content {

// Which site a copy is written to: the target, or back to the source. It chooses the
// connection and the marker word of the copies.
enum class ReceivingSide { TO, FROM };

} // namespace quorvex::content
