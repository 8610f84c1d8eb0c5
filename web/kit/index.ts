// The kit for the views. The window's frame (root, title bar, error boundary, developer router)
// imports the kit's modules one by one instead: what this file names would all have to come
// before the window's first drawing.
export { AddressInput, FireCellPicker, type PartialAddress } from "./AddressInput";
export { BusyLine } from "./Busy";
export { Button, CloseButton, HFlex, OpenFileButton } from "./Button";
export { ButtonGroup } from "./ButtonGroup";
export { Card, FormCard } from "./Card";
export { BareCheckbox, BareRadio, Checkbox, Radio, RadioImage, ToggleSwitch } from "./Checkbox";
export { cx } from "./cx";
export { Dialog, DialogClose, DialogContent, DialogDescription, DialogHeading, DialogTrigger } from "./Dialog";
export { Icons, type IconName } from "./Icons";
export { Link } from "./Link";
export { twoDigits } from "./numberRanges";
export { PortalRoot } from "./PortalRoot";
export { ProgressBar } from "./ProgressBar";
export { Select } from "./Select";
export { TextInput } from "./TextInput";
export { LargeTooltip, Tooltip } from "./Tooltip";
