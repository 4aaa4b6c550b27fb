# The Windows backend of kolbix_platform: SetupAPI and hid.dll for the HID devices, the COM
# ports and USB disks through SetupAPI and the configuration manager, device notifications on
# a message-only window.
target_sources(kolbix_platform PRIVATE
  windows/device_errors_windows.cpp
  windows/hid_pending_read_windows.cpp
  windows/peer_owner_windows.cpp
  windows/socket_peer_windows.cpp
)
target_link_libraries(kolbix_platform PRIVATE setupapi hid cfgmgr32 iphlpapi ws2_32)
