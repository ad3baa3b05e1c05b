import { Info, Keyboard, Music, Palette, Settings, Shield, type LucideIcon } from "lucide-react";

export interface NavItem {
  to: string;
  icon: LucideIcon;
  label: string;
}

export const mainNavItems: NavItem[] = [
  { to: "/music", icon: Music, label: "Music" },
  { to: "/settings", icon: Settings, label: "Settings" },
];

export const settingsNavItems: NavItem[] = [
  { to: "/settings/appearance", icon: Palette, label: "Appearance" },
  { to: "/settings/keyboard", icon: Keyboard, label: "Keyboard" },
  { to: "/settings/permissions", icon: Shield, label: "Permissions" },
  { to: "/settings/about", icon: Info, label: "About" },
];
