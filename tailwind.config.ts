import type { Config } from "tailwindcss";

// The one dark theme of every window: window background gray-dark, text moon.
export default {
  content: ["./index.html", "./web/**/*.{ts,tsx}"],
  theme: {
    colors: {
      transparent: "transparent",
      current: "currentColor",
      black: "#000",
      white: "#fff",
      primary: {
        DEFAULT: "#98d801",
        disabled: "#888",
        hover: "#b3fd03",
        pressed: "#98d801",
      },
      error: {
        DEFAULT: "#e63b3b",
        disabled: "#ab8586",
        hover: "#f95454",
        pressed: "#e63b3b",
      },
      warning: "#efb531",
      moon: {
        DEFAULT: "#d1d2d4",
        thin: "#d1d2d480",
      },
      gray: {
        light: "#757575",
        DEFAULT: "#424242",
        dark: "#2f302f",
      },
      "close-hover": "#c42b1c",
    },
    fontFamily: {
      sans: ['"Inter Variable"', "sans-serif"],
      wide: ['"Archivo Variable"', "sans-serif"],
      mono: ['"JetBrains Mono Variable"', "monospace"],
    },
    fontWeight: {
      normal: "400",
      semibold: "500",
      bold: "600",
    },
    fontSize: {
      xs: ["0.75rem", { lineHeight: "1rem" }],
      sm: ["0.875rem", { lineHeight: "1.25rem" }],
      base: ["16px", { lineHeight: "1.5rem" }],
      lg: ["18px", { lineHeight: "1.75rem" }],
      xl: ["20px", { lineHeight: "1.75rem" }],
      "2xl": ["30px", { lineHeight: "2.25rem" }],
    },
    borderRadius: {
      none: "0",
      xs: "0.125rem",
      sm: "0.25rem",
      DEFAULT: "0.25rem",
      md: "0.375rem",
      lg: "0.5rem",
      full: "9999px",
    },
    extend: {
      keyframes: {
        indeterminate: {
          "0%": { left: "0%", width: "0%" },
          "50%": { left: "0%", width: "40%" },
          "100%": { left: "50%", width: "50%" },
        },
        appear: {
          "0%": { backgroundColor: "rgb(255 255 255 / 0.25)" },
        },
      },
      animation: {
        indeterminate: "indeterminate 1.5s linear infinite",
        appear: "appear 1.2s ease-out 1",
      },
    },
  },
  plugins: [],
} satisfies Config;
