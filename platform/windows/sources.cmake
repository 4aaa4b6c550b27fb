# The Windows backend of kolbix_platform: SetupAPI and hid.dll for the HID devices, the COM
# ports and USB disks through SetupAPI and the configuration manager, device notifications on
# a message-only window.
target_sources(kolbix_platform PRIVATE
  windows/device_errors_windows.cpp
  windows/devices_windows.cpp
  windows/disk_records_windows.cpp
  windows/hid_caps_windows.cpp
  windows/hid_device_list_windows.cpp
  windows/hid_nodes_windows.cpp
  windows/hid_pending_read_windows.cpp
  windows/hotplug_windows.cpp
  windows/lock_holder_windows.cpp
  windows/peer_owner_windows.cpp
  windows/socket_peer_windows.cpp
  windows/port_records_windows.cpp
  windows/registry_value.cpp
  windows/serial_port_search.cpp
  windows/serial_ports_windows.cpp
  windows/terminal_size_windows.cpp
  windows/udev_progress_windows.cpp
  windows/usb_disk_search.cpp
  windows/usb_disk_windows.cpp
  windows/usb_port_windows.cpp
  windows/win_errors_windows.cpp
  windows/win_text_windows.cpp
  windows/window_calls_windows.cpp
)
target_link_libraries(kolbix_platform PRIVATE setupapi hid cfgmgr32 iphlpapi ws2_32)
