// Class names: conditional joins, with later Tailwind utilities winning over earlier ones.
import { clsx, type ClassValue } from "clsx";
import { extendTailwindMerge } from "tailwind-merge";

// The stylesheet's own type sizes (text-fs-xs ...) are font sizes, not colours: without this group
// tailwind-merge would drop them beside a text colour such as text-primary.
const twMerge = extendTailwindMerge({
  extend: {
    classGroups: {
      "font-size": [{ text: [(value: string) => /^fs-(3xs|2xs|xs|sm|md|base|lg)$/.test(value)] }],
    },
  },
});

export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
