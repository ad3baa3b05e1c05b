import type { ReactNode } from "react";
import { NavLink } from "react-router-dom";
import { cn } from "@/lib/cn";
import type { NavItem } from "./navigation";

interface NavLinksProps {
  items: NavItem[];
  // Each bar styles its own links: classes for every link, then for the one whose screen shows
  // and for the others.
  linkClass: { base: string; active: string; idle: string };
  children: (item: NavItem, isActive: boolean) => ReactNode;
}

// A bar's navigation entries, each named by its label for the pointer and for assistive technology.
export function NavLinks({ items, linkClass, children }: NavLinksProps) {
  return items.map((item) => (
    <NavLink
      key={item.to}
      to={item.to}
      title={item.label}
      aria-label={item.label}
      className={({ isActive }) => cn(linkClass.base, isActive ? linkClass.active : linkClass.idle)}
    >
      {({ isActive }) => children(item, isActive)}
    </NavLink>
  ));
}
