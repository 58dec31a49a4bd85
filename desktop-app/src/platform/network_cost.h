#pragma once
// The cost of the machine's network connection, the Linux form of the network list manager's
// cost query: NetworkManager's "Metered" property, read over the system bus.

namespace quillory::platform {

enum class NetworkCost { unmetered, metered, unknown };

// Metered for a connection NetworkManager knows or guesses to be metered, unmetered for one it
// knows or guesses not to be; unknown when it cannot tell or cannot be asked (no system bus, no
// NetworkManager, no answer within two seconds).
NetworkCost query_network_cost();

}  // namespace quillory::platform
