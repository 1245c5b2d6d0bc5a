// English message table: built into the main script and the fallback of every lookup.
export const englishMessages = {
  window_controls: "Window controls",
  window_minimize: "Minimize",
  window_maximize_disabled: "Maximize unavailable",
  window_close: "Close",
  dialog_close: "Close",
  error_unknown: "Something went wrong",
  error_reload: "Reload",

  onboarding_title: "Welcome to Wexo",
  onboarding_subtitle: "Enter the Key from Wexo to get nodes.",
  onboarding_key_label: "Key",
  onboarding_submit: "Continue",
  onboarding_get_key: "Get Key",
  onboarding_error_empty_key: "Enter a Key",

  runtime_download_title: "Preparing Wexo",
  runtime_update_title: "Updating Wexo",
  runtime_checking_message: "Checking the VPN core",
  runtime_downloading_message: "Downloading the VPN core",
  runtime_updating_message: "Downloading the latest VPN core",
  runtime_verifying_message: "Verifying the VPN core",
  runtime_installing_message: "Installing the VPN core",

  runtime_check_failed_notice: "Couldn't check for VPN core updates; using the installed core",

  error_key_invalid: "Key is invalid or expired",

  error_key_unreadable: "The saved Key could not be read. Enter it again.",
  error_permission: "System permission setup failed. Try again.",
  error_network: "Network error. Try again.",
  error_malformed_response: "Invalid server response",
  error_data_not_ready: "Node data is not ready. Try again later.",

  status_connected: "Connected",
  status_connecting: "Connecting",
  status_reconnecting: "Reconnecting",
  status_error: "Connection error",
  status_disconnected: "Disconnected",
  account_disabled_status: "Key disabled",
  traffic_exhausted_status: "Traffic exhausted",
  action_settings: "Settings",
  action_disclosure: "Privacy & ads",
  nodes_refresh: "Refresh",
  pro_badge: "PRO",
  refresh_success: "Refresh successful",
  refresh_success_reconnect: "Refresh successful; changes apply after reconnecting",

  mode_selector_label: "Proxy mode",
  mode_rule: "Split",
  mode_smart: "Smart",
  mode_global: "Global",

  home_stat_duration: "Duration",
  home_stat_upload: "Upload",
  home_stat_download: "Download",

  home_select_node_prompt: "Tap to choose a node",
  home_smart_mode_name: "Smart mode",
  home_smart_mode_select_hint: "Automatically picks the best available node",
  home_smart_mode_route_hint: "Automatically decides whether to route traffic through the node",
  node_tier_pro: "Pro node",
  node_tier_standard: "Standard node",
  node_unavailable: "Not available",
  node_sponsor_format: "by {sponsor}",
  nodes_delay_ms_format: "{delay}ms",
  tab_nodes: "Nodes",
  nodes_test_delay: "Test latency",
  nodes_empty: "No nodes. Try refreshing.",

  quota_speed_limit: "Limit: {speed} Mbps",
  quota_speed_unlimited: "No speed limit",
  quota_device_limit: "Limit: {devices} devices",
  home_upgrade_pro_button: "Upgrade to Pro",

  upgrade_pro_dialog_title: "Upgrade to Pro",
  upgrade_pro_dialog_intro: "Upgrade to Pro? Includes:",
  upgrade_pro_benefit_traffic: "Traffic quota: 1000GB",
  upgrade_pro_benefit_nodes: "Pro nodes without site restrictions",
  upgrade_pro_benefit_speed: "Max speed: 200Mbps",
  upgrade_pro_benefit_key: "Key stays active without inactivity removal",
  upgrade_pro_benefit_ads: "Ad-free across the platform",
  upgrade_pro_dialog_confirm: "Upgrade now",

  account_status_disabled_message: "This Key is disabled. Go to the Wexo website to enable it.",
  account_status_exhausted_message:
    "This Key has no traffic remaining. Go to the Wexo website to reset its traffic.",
  account_status_go_action: "Go",

  tab_settings: "Settings",
  settings_language: "Language",
  settings_locale_system_default: "System default",
  settings_theme_label: "Theme",
  settings_theme_system: "Follow system",
  settings_theme_light: "Light",
  settings_theme_dark: "Dark",
  settings_auto_refresh_label: "Auto-refresh nodes",
  settings_auto_refresh_off: "Off",
  settings_auto_refresh_6h: "Every 6 hours",
  settings_auto_refresh_12h: "Every 12 hours",
  settings_auto_refresh_24h: "Every 24 hours",
  settings_close_to_tray_label: "Close to tray",
  settings_close_to_tray_summary: "Keep the service active after closing the window",
  settings_start_on_boot_label: "Start at login",
  settings_start_on_boot_summary: "Open Wexo automatically after you sign in",
  settings_key_missing: "No Key configured",
  settings_replace_key_action: "Replace",
  settings_locale_restart_notice: "Language changed",

  settings_replace_key: "Replace Key",
  settings_save: "Save",
  settings_cancel: "Cancel",

  disclosure_title: "Privacy & ads disclosure",
  disclosure_service_title: "Service nature",
  disclosure_service_body:
    "Wexo is a proxy app. When enabled, traffic may pass through our nodes or provider nodes.",
  disclosure_permissions_title: "Required permissions",
  disclosure_permissions_body:
    "Wexo requests permission to create a traffic channel and send notifications, keeping the service status visible while active.",
  disclosure_ads_title: "Ads & data",
  disclosure_ads_body:
    "Wexo has no built-in Google AdMob ad module, but it may open ad pages related to Google; for details, see Google's privacy policy.",

  sponsor_dialog_title: "Visit Provider",
  sponsor_dialog_message: "Go to {sponsor}'s website?",
  sponsor_dialog_confirm: "Go",
  sponsor_dialog_cancel: "Cancel",
} as const;

export type MessageKey = keyof typeof englishMessages;
export type MessageTable = Record<string, string>;
