// Font Awesome icons as inline SVG. Only the icons of the table are bundled.
import type { IconDefinition } from "@fortawesome/fontawesome-common-types";
import { faCaretRight } from "@fortawesome/free-solid-svg-icons/faCaretRight";
import { faCheck } from "@fortawesome/free-solid-svg-icons/faCheck";
import { faChevronDown } from "@fortawesome/free-solid-svg-icons/faChevronDown";
import { faChevronRight } from "@fortawesome/free-solid-svg-icons/faChevronRight";
import { faCircle } from "@fortawesome/free-solid-svg-icons/faCircle";
import { faCircleCheck } from "@fortawesome/free-solid-svg-icons/faCircleCheck";
import { faClock } from "@fortawesome/free-solid-svg-icons/faClock";
import { faCrown } from "@fortawesome/free-solid-svg-icons/faCrown";
import { faDownload } from "@fortawesome/free-solid-svg-icons/faDownload";
import { faGaugeHigh } from "@fortawesome/free-solid-svg-icons/faGaugeHigh";
import { faGear } from "@fortawesome/free-solid-svg-icons/faGear";
import { faGlobe } from "@fortawesome/free-solid-svg-icons/faGlobe";
import { faHourglassHalf } from "@fortawesome/free-solid-svg-icons/faHourglassHalf";
import { faLaptop } from "@fortawesome/free-solid-svg-icons/faLaptop";
import { faList } from "@fortawesome/free-solid-svg-icons/faList";
import { faLock } from "@fortawesome/free-solid-svg-icons/faLock";
import { faMinus } from "@fortawesome/free-solid-svg-icons/faMinus";
import { faPlaneDeparture } from "@fortawesome/free-solid-svg-icons/faPlaneDeparture";
import { faRobot } from "@fortawesome/free-solid-svg-icons/faRobot";
import { faRotateRight } from "@fortawesome/free-solid-svg-icons/faRotateRight";
import { faShuffle } from "@fortawesome/free-solid-svg-icons/faShuffle";
import { faSpinner } from "@fortawesome/free-solid-svg-icons/faSpinner";
import { faUpload } from "@fortawesome/free-solid-svg-icons/faUpload";
import { faWandMagicSparkles } from "@fortawesome/free-solid-svg-icons/faWandMagicSparkles";
import { faXmark } from "@fortawesome/free-solid-svg-icons/faXmark";
import { faCircle as faCircleRegular } from "@fortawesome/free-regular-svg-icons/faCircle";
import { faCircleQuestion } from "@fortawesome/free-regular-svg-icons/faCircleQuestion";
import { faSquare as faSquareRegular } from "@fortawesome/free-regular-svg-icons/faSquare";
import { cn } from "./cn";

export const ICONS: Readonly<Record<string, IconDefinition>> = {
  "fa-caret-right": faCaretRight,
  "fa-check": faCheck,
  "fa-chevron-down": faChevronDown,
  "fa-chevron-right": faChevronRight,
  "fa-circle": faCircle,
  "fa-circle-check": faCircleCheck,
  "fa-circle-question": faCircleQuestion,
  "fa-clock": faClock,
  "fa-crown": faCrown,
  "fa-download": faDownload,
  "fa-gauge-high": faGaugeHigh,
  "fa-gear": faGear,
  "fa-globe": faGlobe,
  "fa-hourglass-half": faHourglassHalf,
  "fa-laptop": faLaptop,
  "fa-list": faList,
  "fa-lock": faLock,
  "fa-minus": faMinus,
  "fa-plane-departure": faPlaneDeparture,
  "fa-robot": faRobot,
  "fa-rotate-right": faRotateRight,
  "fa-shuffle": faShuffle,
  "fa-spinner": faSpinner,
  "fa-upload": faUpload,
  "fa-wand-magic-sparkles": faWandMagicSparkles,
  "fa-xmark": faXmark,
};

const REGULAR: Readonly<Record<string, IconDefinition>> = {
  "fa-circle": faCircleRegular,
  "fa-square": faSquareRegular,
};

export function resolveIcon(name: string, regular = false): { icon: IconDefinition; classes: string[]; spin: boolean } {
  const words = name.split(" ").filter(Boolean);
  const [first = "", ...rest] = words;
  const spin = words.includes("fa-spin");
  const classes = rest.filter((word) => word !== "fa-spin");
  const icon = (regular ? REGULAR[first] : undefined) ?? ICONS[first] ?? faCircle;
  return { icon, classes, spin };
}

export function Icon({ name, regular = false }: { name: string; regular?: boolean }) {
  const { icon, classes, spin } = resolveIcon(name, regular);
  const [width, height, , , path] = icon.icon;
  const paths = Array.isArray(path) ? path : [path];
  return (
    <svg
      className={cn("svg-inline--fa", `fa-${icon.iconName}`, { "fa-spin": spin }, classes)}
      data-prefix={icon.prefix}
      data-icon={icon.iconName}
      viewBox={`0 0 ${width} ${height}`}
      aria-hidden="true"
      focusable="false"
      role="img"
      xmlns="http://www.w3.org/2000/svg"
    >
      {paths.map((d, i) => (
        <path key={i} fill="currentColor" d={d} />
      ))}
    </svg>
  );
}
