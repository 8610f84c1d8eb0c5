export { ConfigurableDffView, DffView, UnitDffView, WebDffPage } from "./DffView";
